// The POSIX platform's files. Private to the POSIX platform: only
// posix_platform.cc includes this; everything above the platform sees the
// `File` interface (file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/file.h"

namespace tarvelin::platform {

// Owns a descriptor and closes it on every way out of a scope, exhausted
// memory included; `release` hands it on.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor now: false when the close reported an error or
  // there was none.
  bool reset();

 private:
  int fd_;
};

class PosixFile final : public File {
 public:
  explicit PosixFile(Descriptor fd) : fd_(std::move(fd)) {}
  // `openedSize` is the length the open found (-1: not known, asked when
  // wanted). `plain`: the open saw a plain file, whose descriptor still
  // carries O_NONBLOCK, which a plain file's reads and writes do not heed;
  // should one ever answer EAGAIN for it, the flag is cleared and the call
  // made again, so that every call waits as usual.
  PosixFile(Descriptor fd, int64_t openedSize, bool plain)
      : fd_(std::move(fd)), openedSize_(openedSize), nonBlocking_(plain), plain_(plain) {}
  ~PosixFile() override = default;

  int64_t read(void* buffer, size_t n) override;
  int64_t write(const void* buffer, size_t n) override;
  int64_t readAt(uint64_t offset, void* buffer, size_t n) override;
  int64_t writeAt(uint64_t offset, const void* buffer, size_t n) override;
  int64_t seek(int64_t offset, Origin origin) override;
  int64_t tell() override;
  int64_t size() override;
  int64_t openedSize() override { return fd_ && openedSize_ >= 0 ? openedSize_ : size(); }
  bool isPlainFile() override;
  bool truncate(uint64_t length) override;
  bool sync() override;
  bool close() override;

  // The descriptor, for the platform's own checks (tryLock); -1 once closed.
  int descriptor() const { return fd_.get(); }

 private:
  // Clears O_NONBLOCK once a call met EAGAIN on a descriptor that still had
  // it: true when the call is to be made again.
  bool waitFromNowOn();

  Descriptor fd_;
  int64_t openedSize_ = -1;
  bool nonBlocking_ = false;
  // Known to be a plain file: the open's own look at it said so, and what
  // a descriptor stands on never changes.
  bool plain_ = false;
};

}  // namespace tarvelin::platform
