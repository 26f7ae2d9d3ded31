/*
 * Reads a plain file from its start, either into one vector or piece by piece through a buffer the
 * caller lends. Both ways open it read-only with Sharing::None, and a read error makes the result
 * a failure.
 */
#include "common/whole_file.h"

#include <algorithm>

namespace tarvelin {

std::optional<std::vector<uint8_t>> readWholeFile(platform::Platform& os, const std::string& path,
                                                  bool* missing) {
  platform::OpenFlags flags;
  flags.access = platform::Access::ReadOnly;
  flags.sharing = platform::Sharing::None;
  platform::OpenStatus status = platform::OpenStatus::Ok;
  std::unique_ptr<platform::File> file = os.open(path, flags, &status);
  // Written on success too, so the caller need not set it first; other open failures leave it
  // false.
  if (missing) *missing = !file && status == platform::OpenStatus::NotFound;
  if (!file || !file->isPlainFile()) return std::nullopt;
  bool failed = false;
  std::vector<uint8_t> bytes = readToEnd<std::vector<uint8_t>>(*file, &failed);
  file->close();
  if (failed) return std::nullopt;
  return bytes;
}

bool readFileInPieces(platform::Platform& os, const std::string& path, std::span<uint8_t> room,
                      const std::function<void(int64_t length)>& start,
                      const std::function<void(std::span<const uint8_t> piece)>& take, bool* missing) {
  platform::OpenFlags flags;
  flags.access = platform::Access::ReadOnly;
  flags.sharing = platform::Sharing::None;
  platform::OpenStatus status = platform::OpenStatus::Ok;
  std::unique_ptr<platform::File> file = os.open(path, flags, &status);
  if (missing) *missing = !file && status == platform::OpenStatus::NotFound;
  // With an empty room each read would ask for 0 bytes and the loop below would never advance.
  if (!file || !file->isPlainFile() || room.empty()) return false;
  // As readToEnd: the length is taken first and bounds the reads.
  int64_t length = file->size();
  bool ok = length >= 0;
  // Called once before the first piece, with 0 for an empty file.
  if (ok) start(length);
  for (int64_t left = ok ? length : 0; left > 0;) {
    // A length of 10000 with a room of 4096 asks for 4096, 4096 and 1808 bytes.
    size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(room.size())));
    int64_t got = file->read(room.data(), want);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got > 0) take(room.first(static_cast<size_t>(got)));
    if (static_cast<size_t>(got) < want) break;  // cut short: what was read stands
    left -= got;
  }
  file->close();
  return ok;
}

}  // namespace tarvelin
