/*
 * Runs file operations on one POSIX descriptor, fd_, negative when no file is open, in which case
 * they fail without a system call. Transfers loop until complete, retrying calls that a signal
 * interrupts. read and write move the position that seek sets; readAt and writeAt leave it alone.
 */
#include "platform/file.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelin::platform {

File::~File() { close(); }

int File::close() {
  if (fd_ < 0) return -1;
  int rc = ::close(fd_);
  // Cleared even when the close failed: the number may already be free for reuse, and the
  // destructor must not close it again.
  fd_ = -1;
  return rc == 0 ? 0 : -1;
}

int64_t File::read(void* buffer, size_t n) {
  if (fd_ < 0) return -1;
  size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < n) {
    ssize_t r = ::read(fd_, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Bytes already read outrank the error: 1000 of 4096 before a failure gives 1000, so callers
      // compare the count with n.
      return done ? static_cast<int64_t>(done) : -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t File::write(const void* buffer, size_t n) {
  if (fd_ < 0) return -1;
  size_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < n) {
    ssize_t r = ::write(fd_, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Unlike read, drops the partial count: after 600 of 1000 bytes the answer is -1, yet those
      // 600 stay written.
      return -1;
    }
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t File::readAt(uint64_t offset, void* buffer, size_t n) {
  // off_t is signed, so a larger offset would turn negative in the cast below.
  if (fd_ < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < n) {
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<int64_t>(done) : -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t File::writeAt(uint64_t offset, const void* buffer, size_t n) {
  if (fd_ < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  size_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < n) {
    ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t File::seek(int64_t offset, Origin origin) {
  if (fd_ < 0) return -1;
  int whence = origin == Origin::Start ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t File::tell() { return seek(0, Origin::Current); }

// Asks the system on each call, so growth since the open is seen.
int64_t File::size() {
  if (fd_ < 0) return -1;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool File::isPlainFile() {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

// Extending fills the new part with zero bytes; the position does not move.
bool File::truncate(uint64_t length) {
  return fd_ >= 0 && length <= static_cast<uint64_t>(INT64_MAX) &&
         ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

bool File::sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

}  // namespace tarvelin::platform
