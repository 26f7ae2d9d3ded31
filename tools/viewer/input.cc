#include "viewer/input.h"

#include <algorithm>

#include "fileio/whole_file.h"

namespace tarvelin::viewer {

size_t MemorySource::readAt(uint64_t offset, std::span<uint8_t> out) {
  if (offset >= bytes_.size()) return 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), bytes_.size() - offset));
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
  return n;
}

std::unique_ptr<FileSource> FileSource::open(platform::Platform& os, const std::string& path,
                                             OpenFailure& failure) {
  // The meter's own open for reading: read-only, no sharing mode, a plain
  // file only.
  ReadableFile r = openForReading(os, path);
  auto reason = [&](const std::string& what) { return r.why.empty() ? what : what + ": " + r.why; };
  if (r.fault == ReadFault::None)
    return std::unique_ptr<FileSource>(new FileSource(std::move(r.file), static_cast<uint64_t>(r.length), os));
  failure.code = kExitUnreadable;
  switch (r.fault) {
    case ReadFault::None:
      break;
    case ReadFault::NotFound:
      failure.message = path + ": no such file";
      failure.missing = true;
      break;
    case ReadFault::Directory:
      failure.message = path + ": is a directory, not a file";
      break;
    case ReadFault::AccessDenied:
      failure.message = path + ": cannot open: Permission denied";
      break;
    case ReadFault::NoLength:
      failure.message = path + ": " + reason("cannot read its length");
      break;
    case ReadFault::NotPlain:
      failure.message = path + ": not a regular file";
      break;
    case ReadFault::OtherError:
      failure.message = path + ": " + reason("cannot open");
      break;
  }
  return nullptr;
}

size_t FileSource::readAt(uint64_t offset, std::span<uint8_t> out) {
  if (offset >= size_) return 0;
  size_t want = static_cast<size_t>(std::min<uint64_t>(out.size(), size_ - offset));
  size_t got = 0;
  // The platform's read gives what it has when an error comes after some
  // bytes; the next read, from there on, tells the error from the end.
  while (got < want) {
    int64_t n = file_->readAt(offset + got, out.data() + got, want - got);
    if (n < 0) {
      readFailed_ = true;
      readError_ = os_->errorText();
      break;
    }
    if (n == 0) break;  // the file shrank under us
    got += static_cast<size_t>(n);
  }
  return got;
}

bool readBoundedFileInto(platform::Platform& os, const std::string& path, uint64_t limit, OpenFailure& failure,
                         std::vector<uint8_t>& bytes) {
  auto file = FileSource::open(os, path, failure);
  if (!file) {
    bytes.clear();
    return false;
  }
  if (file->size() > limit) {
    failure.code = kExitDamaged;
    failure.message = path + ": " + std::to_string(file->size()) +
                      " bytes, far too large for this kind of file; not read";
    bytes.clear();
    return false;
  }
  // Sized from what it holds, not from empty: the bytes it has already are
  // not set to zero again before the read overwrites them (every table the
  // page reads comes here twice: row htmlc).
  bytes.resize(static_cast<size_t>(file->size()));
  size_t got = file->readAt(0, bytes);
  if (file->readFailed()) {
    failure.code = kExitUnreadable;
    failure.message = path + ": read error" + (file->readError().empty() ? "" : ": " + file->readError());
    bytes.clear();
    return false;
  }
  bytes.resize(got);
  return true;
}

std::unique_ptr<std::vector<uint8_t>> readBoundedFile(platform::Platform& os, const std::string& path,
                                                      uint64_t limit, OpenFailure& failure) {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  if (!readBoundedFileInto(os, path, limit, failure, *bytes)) return nullptr;
  return bytes;
}

}  // namespace tarvelin::viewer
