// The two services that end a run from anywhere below the entry: the
// file-error reporter and the guarded allocation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/console.h"
#include "core/outcome.h"

namespace tarvelin {

enum class FileErrorForm { CannotOpen, NotFound };

// Prints "\n" and "Cannot open %s.\n" or "%s not found.\n" with the path.
// When fatal, the run then ends with the clean-up and the hand-off.
void reportFileError(Console& console, const std::string& path, FileErrorForm form, bool fatal);

// A zeroed block of `size` bytes. A size of 0 or below is refused like a
// refusal of the heap: either throws OutOfMemory with the size asked for.
std::vector<uint8_t> guardedAlloc(int32_t size);

}  // namespace tarvelin
