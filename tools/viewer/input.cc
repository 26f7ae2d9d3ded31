#include "viewer/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvelin::viewer {

size_t MemorySource::readAt(uint64_t offset, std::span<uint8_t> out) {
  if (offset >= bytes_.size()) return 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), bytes_.size() - offset));
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
  return n;
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path, OpenFailure& failure) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int e = errno;
    failure.code = kExitUnreadable;
    failure.message = path + (e == ENOENT ? ": no such file" : ": cannot open: " + std::string(std::strerror(e)));
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    failure.code = kExitUnreadable;
    failure.message = path + ": cannot read: " + std::strerror(e);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    failure.code = kExitUnreadable;
    failure.message = path + ": is a directory, not a file";
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    failure.code = kExitUnreadable;
    failure.message = path + ": not a regular file";
    return nullptr;
  }
  return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<uint64_t>(st.st_size)));
}

FileSource::~FileSource() { ::close(fd_); }

size_t FileSource::readAt(uint64_t offset, std::span<uint8_t> out) {
  if (offset >= size_) return 0;
  size_t want = static_cast<size_t>(std::min<uint64_t>(out.size(), size_ - offset));
  size_t got = 0;
  while (got < want) {
    ssize_t n = ::pread(fd_, out.data() + got, want - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      readFailed_ = true;
      break;
    }
    if (n == 0) break;  // the file shrank under us
    got += static_cast<size_t>(n);
  }
  return got;
}

std::unique_ptr<std::vector<uint8_t>> readWholeFile(const std::string& path, uint64_t limit,
                                                    OpenFailure& failure) {
  auto file = FileSource::open(path, failure);
  if (!file) return nullptr;
  if (file->size() > limit) {
    failure.code = kExitDamaged;
    failure.message = path + ": " + std::to_string(file->size()) +
                      " bytes, far too large for this kind of file; not read";
    return nullptr;
  }
  auto bytes = std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(file->size()));
  size_t got = file->readAt(0, *bytes);
  if (file->readFailed()) {
    failure.code = kExitUnreadable;
    failure.message = path + ": read error";
    return nullptr;
  }
  bytes->resize(got);
  return bytes;
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace tarvelin::viewer
