#include "driver/fatal.h"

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
  if (size <= 0) throw OutOfMemory(size);
  return std::vector<uint8_t>(static_cast<size_t>(size));
}

std::string outOfMemoryMessage(long size) {
  return format("\n%s.\n", format("Out of memory (needed %ld bytes)", size).c_str());
}

}  // namespace tarvelin
