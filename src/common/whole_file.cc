#include "common/whole_file.h"

namespace tarvelin {

std::optional<std::vector<uint8_t>> readWholeFile(platform::Platform& os, const std::string& path,
                                                  bool* missing) {
  platform::OpenFlags flags;
  flags.access = platform::Access::ReadOnly;
  flags.sharing = platform::Sharing::None;
  platform::OpenStatus status = platform::OpenStatus::Ok;
  std::unique_ptr<platform::File> file = os.open(path, flags, &status);
  if (missing) *missing = !file && status == platform::OpenStatus::NotFound;
  if (!file || !file->isPlainFile()) return std::nullopt;
  bool failed = false;
  std::vector<uint8_t> bytes = readToEnd<std::vector<uint8_t>>(*file, &failed);
  file->close();
  if (failed) return std::nullopt;
  return bytes;
}

}  // namespace tarvelin
