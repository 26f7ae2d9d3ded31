/*
 * Prints file errors and throws for fatal ones or refused sizes, leaving the end of the run to
 * whoever catches at the entry.
 */
#include "driver/fatal.h"

#include <algorithm>
#include <cstdio>

#include "common/format.h"

namespace tarvelin {

void reportFileError(RunContext& ctx, const std::string& path, FileErrorForm form, bool fatal) {
  std::string message = form == FileErrorForm::CannotOpen ? format("Cannot open %s", path.c_str())
                                                          : format("%s not found", path.c_str());
  ctx.print("\n");
  ctx.print("%s.\n", message.c_str());
  if (fatal) throw RunEnd(Outcome::handOff(ctx.networkNumber), true);
}

std::vector<uint8_t> guardedAlloc(int32_t size) {
  // Tested before the cast below, which would turn -1 into an enormous unsigned size.
  if (size <= 0) throw OutOfMemory(size);
  return std::vector<uint8_t>(static_cast<size_t>(size));
}

std::string outOfMemoryMessage(long size) {
  return format("\n%s.\n", format("Out of memory (needed %ld bytes)", size).c_str());
}

void printOutOfMemory(platform::Platform& os, long size) {
  // Formatted on the stack: the heap has just refused a request.
  char message[80];
  int n = std::snprintf(message, sizeof message, "\nOut of memory (needed %ld bytes).\n", size);
  // snprintf returns the untruncated length, so it is capped at 79, the most characters the buffer
  // holds before its terminator.
  if (n > 0) os.writeOut(std::string_view(message, std::min(static_cast<size_t>(n), sizeof message - 1)));
}

}  // namespace tarvelin
