#include "fileio/whole_file.h"

#include <algorithm>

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

PieceReader::PieceReader(platform::Platform& os, const std::string& path, bool* missing) {
  platform::OpenFlags flags;
  flags.access = platform::Access::ReadOnly;
  flags.sharing = platform::Sharing::None;
  platform::OpenStatus status = platform::OpenStatus::Ok;
  file_ = os.open(path, flags, &status);
  if (missing) *missing = !file_ && status == platform::OpenStatus::NotFound;
  if (!file_ || !file_->isPlainFile()) return;
  length_ = file_->size();
  left_ = std::max<int64_t>(length_, 0);
}

PieceReader::~PieceReader() { close(); }

void PieceReader::close() {
  if (file_) file_->close();
  file_.reset();
  left_ = 0;
}

int64_t PieceReader::next(std::span<uint8_t> room) {
  if (!ok() || left_ <= 0 || room.empty()) return ok() ? 0 : -1;
  size_t want = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(room.size())));
  int64_t got = file_->read(room.data(), want);
  if (got < 0) return -1;
  // A file cut short while it is read ends where it was cut: what was read
  // stands.
  left_ = static_cast<size_t>(got) < want ? 0 : left_ - got;
  return got;
}

bool readFileInPieces(platform::Platform& os, const std::string& path, std::span<uint8_t> room,
                      const std::function<void(int64_t length)>& start,
                      const std::function<void(std::span<const uint8_t> piece)>& take, bool* missing) {
  PieceReader reader(os, path, missing);
  if (!reader.ok() || room.empty()) return false;
  start(reader.length());
  for (;;) {
    int64_t got = reader.next(room);
    if (got < 0) return false;
    if (got == 0) return true;
    take(room.first(static_cast<size_t>(got)));
  }
}

}  // namespace tarvelin
