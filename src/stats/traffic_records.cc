#include "stats/traffic_records.h"

#include <algorithm>
#include <array>

#include "fileio/shared_file.h"
#include "stats/file_names.h"
#include "stats/temporary_file.h"

namespace tarvelin {

bool writeOwnTemporary(platform::Platform& os, const std::string& path, const ContentPieces& pieces) {
  if (path.empty()) return false;
  std::string temp = temporaryName(path);
  // Exhausted memory half-way, the open included: the temporary file goes.
  TemporaryFileGuard cleanup(os, temp);
  fileio::Stream out = fileio::openOwnStream(os, temp, "w+b");
  if (!out) {
    cleanup.release();  // nothing was made
    return false;
  }
  std::array<uint8_t, 32 * 1024> room;
  bool ok = true;
  while (ok) {
    int64_t n = pieces(room);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = fileio::writeStream(room.data(), 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
  }
  ok = ok && out->flush() && out->file().sync();
  ok = fileio::closeStream(out) && ok;
  if (!ok) {
    cleanup.removeNow();
    return false;
  }
  cleanup.release();
  return true;
}

namespace {
// Bytes held whole, as pieces for writeOwnTemporary.
ContentPieces piecesOfBytes(std::span<const uint8_t> bytes) {
  return [bytes](std::span<uint8_t> room) mutable {
    size_t n = std::min(bytes.size(), room.size());
    std::copy_n(bytes.begin(), n, room.begin());
    bytes = bytes.subspan(n);
    return static_cast<int64_t>(n);
  };
}
}  // namespace

bool writeOwnTemporary(platform::Platform& os, const std::string& path, std::span<const uint8_t> bytes) {
  return writeOwnTemporary(os, path, piecesOfBytes(bytes));
}

bool putTemporaryInPlace(platform::Platform& os, const std::string& temp, const std::string& path) {
  TemporaryFileGuard cleanup(os, temp);
  if (os.rename(temp, path)) {
    cleanup.release();
    return true;
  }
  cleanup.removeNow();
  return false;
}

bool replaceOwnFile(platform::Platform& os, const std::string& path, const ContentPieces& pieces) {
  // The name is taken first: once the temporary file is written, nothing
  // but the rename and its clean-up may come before the file is in place.
  std::string temp = temporaryName(path);
  // Until the rename, the old file is untouched.
  return writeOwnTemporary(os, path, pieces) && putTemporaryInPlace(os, temp, path);
}

bool replaceOwnFile(platform::Platform& os, const std::string& path, std::span<const uint8_t> bytes) {
  return replaceOwnFile(os, path, piecesOfBytes(bytes));
}

}  // namespace tarvelin
