// The POSIX platform's files: plain descriptor calls, with interrupted calls
// retried.
#include "platform/posix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelin::platform {

bool Descriptor::reset() {
  // After the first close `fd_` is -1, so a second call, or the destructor's, ends here and cannot
  // close a number that has since been given to another open.
  if (fd_ < 0) return false;
  int rc = ::close(fd_);
  // Forgotten even when the close failed: Linux frees the number all the same, so a retry could
  // close someone else's descriptor.
  fd_ = -1;
  return rc == 0;
}

bool PosixFile::close() { return fd_.reset(); }

bool PosixFile::waitFromNowOn() {
  if (!nonBlocking_ || !fd_) return false;
  // Cleared before the calls below, so this answers true at most once per file; a later EAGAIN is
  // then reported as an error instead of looping.
  nonBlocking_ = false;
  // The present flags are read first so that clearing O_NONBLOCK leaves O_APPEND standing.
  int status = ::fcntl(fd_.get(), F_GETFL);
  return status >= 0 && ::fcntl(fd_.get(), F_SETFL, status & ~O_NONBLOCK) == 0;
}

int64_t PosixFile::read(void* buffer, size_t n) {
  if (!fd_) return -1;
  size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < n) {
    ssize_t r = ::read(fd_.get(), p + done, n - done);
    if (r < 0) {
      if (errno == EINTR || (errno == EAGAIN && waitFromNowOn())) continue;
      // An error after 300 of 512 bytes answers 300; one that persists shows as -1 on the next
      // call.
      return done ? static_cast<int64_t>(done) : -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t PosixFile::write(const void* buffer, size_t n) {
  if (!fd_) return -1;
  size_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < n) {
    ssize_t r = ::write(fd_.get(), p + done, n - done);
    if (r < 0) {
      if (errno == EINTR || (errno == EAGAIN && waitFromNowOn())) continue;
      // Bytes written before the error stay in the file and the position has moved past them; -1
      // does not undo them.
      return -1;
    }
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t PosixFile::readAt(uint64_t offset, void* buffer, size_t n) {
  // `off_t` is signed, so a larger offset would turn negative in the cast below.
  if (!fd_ || offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < n) {
    // pread leaves the position alone, so the loop advances the offset itself: after 100 bytes at
    // 4096 it asks at 4196.
    ssize_t r = ::pread(fd_.get(), p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR || (errno == EAGAIN && waitFromNowOn())) continue;
      return done ? static_cast<int64_t>(done) : -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t PosixFile::writeAt(uint64_t offset, const void* buffer, size_t n) {
  if (!fd_ || offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  size_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < n) {
    ssize_t r = ::pwrite(fd_.get(), p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR || (errno == EAGAIN && waitFromNowOn())) continue;
      return -1;
    }
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t PosixFile::seek(int64_t offset, Origin origin) {
  if (!fd_) return -1;
  int whence = origin == Origin::Start ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_.get(), static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t PosixFile::tell() { return seek(0, Origin::Current); }

int64_t PosixFile::size() {
  if (!fd_) return -1;
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool PosixFile::isPlainFile() {
  // The saved answer spares the fstat, but a closed file must still answer false.
  if (plain_) return static_cast<bool>(fd_);
  struct stat st {};
  return fd_ && ::fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixFile::truncate(uint64_t length) {
  // The position stays put: cut to 0 while at 100, a file not opened for appending gets its next
  // write at 100, after 100 zero bytes.
  return fd_ && length <= static_cast<uint64_t>(INT64_MAX) &&
         ::ftruncate(fd_.get(), static_cast<off_t>(length)) == 0;
}

bool PosixFile::sync() { return fd_ && ::fsync(fd_.get()) == 0; }

}  // namespace tarvelin::platform
