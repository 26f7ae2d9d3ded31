/*
 * Both ways of reading start from one shared open, which classifies a failure and takes the
 * length. One path returns the content in a single buffer; the other hands it out through a span
 * the caller owns, with a callback loop on top. The length from the open is the reader's budget,
 * counted down by each successful read.
 */
#include "fileio/whole_file.h"

#include <algorithm>

namespace tarvelin {

ReadableFile openForReading(platform::Platform& os, const std::string& path) {
  platform::OpenFlags flags;
  flags.access = platform::Access::ReadOnly;
  flags.sharing = platform::Sharing::None;
  platform::OpenStatus status = platform::OpenStatus::Ok;
  ReadableFile r;
  r.file = os.open(path, flags, &status);
  if (!r.file) {
    // Asked before the directory probe below, since that further platform call could replace the
    // error text.
    r.why = os.errorText();
    if (status == platform::OpenStatus::NotFound) {
      r.fault = ReadFault::NotFound;
    } else if (os.directoryAccess(path) == platform::OpenStatus::Ok) {
      // The platform refuses to open a directory as a file.
      r.fault = ReadFault::Directory;
    } else {
      r.fault = status == platform::OpenStatus::AccessDenied ? ReadFault::AccessDenied : ReadFault::OtherError;
    }
    return r;
  }
  r.length = r.file->size();
  if (r.length < 0) {
    r.why = os.errorText();
    r.fault = ReadFault::NoLength;
  } else if (!r.file->isPlainFile()) {
    r.fault = ReadFault::NotPlain;
  }
  // The length can stay set here, as for a pipe, so callers test `file` and not `length`.
  if (r.fault != ReadFault::None) r.file.reset();
  return r;
}

std::optional<std::vector<uint8_t>> readWholeFile(platform::Platform& os, const std::string& path,
                                                  bool* missing) {
  ReadableFile r = openForReading(os, path);
  if (missing) *missing = r.fault == ReadFault::NotFound;
  if (!r.file) return std::nullopt;
  bool failed = false;
  std::vector<uint8_t> bytes = readToEnd<std::vector<uint8_t>>(*r.file, &failed);
  r.file->close();
  if (failed) return std::nullopt;
  return bytes;
}

PieceReader::PieceReader(platform::Platform& os, const std::string& path, bool* missing) {
  ReadableFile r = openForReading(os, path);
  if (missing) *missing = r.fault == ReadFault::NotFound;
  if (!r.file) return;
  file_ = std::move(r.file);
  length_ = r.length;
  left_ = length_;
}

PieceReader::~PieceReader() { close(); }

void PieceReader::close() {
  if (file_) file_->close();
  file_.reset();
  // `length_` stays, so `ok()` holds after a close and `next` returns 0 without touching the null
  // file.
  left_ = 0;
}

int64_t PieceReader::next(std::span<uint8_t> room) {
  if (!ok() || left_ <= 0 || room.empty()) return ok() ? 0 : -1;
  // With 10000 bytes left and a room of 4096, successive calls ask for 4096, 4096 and 1808.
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
  // An empty room makes `next` return 0, which the loop below would take for a complete read.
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
