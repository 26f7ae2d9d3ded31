/*
 * Reports file errors, ending the run when they are fatal, and hands out zeroed blocks.
 */
#include "core/fatal.h"

#include "common/format.h"

namespace tarvelin {

void reportFileError(Console& console, const std::string& path, FileErrorForm form, bool fatal) {
  std::string message = form == FileErrorForm::CannotOpen ? format("Cannot open %s", path.c_str())
                                                          : format("%s not found", path.c_str());
  console.print("\n");
  console.print("%s.\n", message.c_str());
  if (fatal) throw RunEnd::handOff(true);
}

std::vector<uint8_t> guardedAlloc(int32_t size) {
  // Checked before the cast, which would turn -1 into the largest size_t.
  if (size <= 0) throw OutOfMemory(size);
  return std::vector<uint8_t>(static_cast<size_t>(size));
}

}  // namespace tarvelin
