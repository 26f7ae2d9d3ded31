// The Windows platform's files: synchronous handle calls. ReadFile and
// WriteFile take at most 4 GiB less one byte at a time, so larger requests
// go in pieces.
#include "platform/windows_file.h"

#include <windows.h>

namespace tarvelin::platform {

namespace {
constexpr DWORD kChunk = 1u << 30;

// A request of 2.5 GiB goes out as 1, 1 and 0.5 GiB; the cast is reached only when the value fits
// a DWORD.
DWORD chunkOf(size_t left) { return left > kChunk ? kChunk : static_cast<DWORD>(left); }

bool moveTo(HANDLE h, int64_t offset, DWORD method, int64_t* now) {
  LARGE_INTEGER to, at;
  to.QuadPart = offset;
  if (!::SetFilePointerEx(h, to, &at, method)) return false;
  if (now) *now = at.QuadPart;
  return true;
}
}  // namespace

bool Handle::reset() {
  if (!h_) return false;
  BOOL ok = ::CloseHandle(h_);
  // Cleared even when the close failed, so that the handle is not closed twice and later calls
  // find none.
  h_ = nullptr;
  return ok != 0;
}

bool WindowsFile::close() { return h_.reset(); }

int64_t WindowsFile::read(void* buffer, size_t n) {
  if (!h_) return -1;
  size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < n) {
    DWORD got = 0;
    if (!::ReadFile(h_.get(), p + done, chunkOf(n - done), &got, nullptr)) {
      // A pipe whose writer has gone ends like a file.
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      // Bytes already read are reported first; a lasting failure shows as -1 at the next call.
      return done ? static_cast<int64_t>(done) : -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

int64_t WindowsFile::write(const void* buffer, size_t n) {
  if (!h_) return -1;
  if (append_ && !moveTo(h_.get(), 0, FILE_END, nullptr)) return -1;
  size_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < n) {
    DWORD put = 0;
    // A write that takes nothing counts as failed, or the loop might never end. The result is -1
    // even when earlier pieces reached the file, so a caller gets n or -1, never a short count.
    if (!::WriteFile(h_.get(), p + done, chunkOf(n - done), &put, nullptr) || put == 0) return -1;
    done += put;
  }
  return static_cast<int64_t>(n);
}

// A positioned call on a synchronous handle moves the file pointer, so the
// position is put back afterwards, as pread and pwrite leave it.
int64_t WindowsFile::readAt(uint64_t offset, void* buffer, size_t n) {
  int64_t here = tell();
  if (here < 0 || !moveTo(h_.get(), static_cast<int64_t>(offset), FILE_BEGIN, nullptr)) return -1;
  int64_t got = read(buffer, n);
  // Runs after a failed read too; when the position cannot be put back, the call fails even if
  // bytes were read.
  if (!moveTo(h_.get(), here, FILE_BEGIN, nullptr)) return -1;
  return got;
}

int64_t WindowsFile::writeAt(uint64_t offset, const void* buffer, size_t n) {
  int64_t here = tell();
  if (here < 0 || !moveTo(h_.get(), static_cast<int64_t>(offset), FILE_BEGIN, nullptr)) return -1;
  bool append = append_;
  // With append_ set, write would move to the end of the file and ignore the offset just set.
  append_ = false;
  int64_t put = write(buffer, n);
  append_ = append;
  if (!moveTo(h_.get(), here, FILE_BEGIN, nullptr)) return -1;
  return put;
}

int64_t WindowsFile::seek(int64_t offset, Origin origin) {
  if (!h_) return -1;
  DWORD method = origin == Origin::Start ? FILE_BEGIN : origin == Origin::Current ? FILE_CURRENT : FILE_END;
  int64_t base = 0;
  if (origin == Origin::Current) base = tell();
  if (origin == Origin::End) base = size();
  // base serves only this check; the move below takes the original offset and method. From the end
  // of a 100-byte file, -120 gives -20 and is refused before the position changes.
  if (base < 0 || base + offset < 0) return -1;
  int64_t now = -1;
  return moveTo(h_.get(), offset, method, &now) ? now : -1;
}

int64_t WindowsFile::tell() {
  if (!h_) return -1;
  int64_t now = -1;
  return moveTo(h_.get(), 0, FILE_CURRENT, &now) ? now : -1;
}

int64_t WindowsFile::size() {
  if (!h_) return -1;
  LARGE_INTEGER s;
  return ::GetFileSizeEx(h_.get(), &s) ? s.QuadPart : -1;
}

bool WindowsFile::isPlainFile() {
  if (!h_ || ::GetFileType(h_.get()) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileInformationByHandle(h_.get(), &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WindowsFile::truncate(uint64_t length) {
  int64_t here = tell();
  if (here < 0 || !moveTo(h_.get(), static_cast<int64_t>(length), FILE_BEGIN, nullptr)) return false;
  // SetEndOfFile cuts or extends the file at the current position, hence the move before it. The
  // old position is put back whether or not this succeeds, and after a cut it may lie past the new
  // end.
  bool ok = ::SetEndOfFile(h_.get()) != 0;
  return moveTo(h_.get(), here, FILE_BEGIN, nullptr) && ok;
}

bool WindowsFile::sync() { return h_ && ::FlushFileBuffers(h_.get()) != 0; }

}  // namespace tarvelin::platform
