/*
 * Opens files through the platform as handles or streams, and closes, reads and writes them. A
 * stream's mode string becomes open flags in parseMode; the opened file then passes plainOnly and
 * is wrapped by attach. openHandle and openStream ask for a sharing mode and retry, while
 * openPlainStream and openOwnStream ask for none and try once. A failed open comes back as null,
 * which the close, read and write helpers accept, answering false or 0.
 */
#include "fileio/shared_file.h"

namespace tarvelin::fileio {

namespace {

using platform::Access;
using platform::OpenFlags;
using platform::OpenStatus;
using platform::Sharing;

constexpr int kRetryDelayMs = 10;
constexpr int kMaxRetries = 100;

// The host's files and the program's own are plain files: a pipe or a
// device at one of their names (which could be read without end, or never
// answer) is taken as a file that cannot be opened.
std::unique_ptr<platform::File> plainOnly(std::unique_ptr<platform::File> file) {
  if (file && !file->isPlainFile()) file.reset();
  return file;
}

std::unique_ptr<platform::File> openWithRetry(platform::Platform& os, const std::string& path,
                                              const OpenFlags& flags) {
  OpenStatus status = OpenStatus::Ok;
  auto file = os.open(path, flags, &status);
  if (file) return plainOnly(std::move(file));
  // With no file at the path there is nothing to wait for, so a creation that failed is not
  // retried either.
  if (!os.exists(path)) return nullptr;
  // One retry whatever the error, then more only while another node holds
  // the file.
  int retries = 0;
  // A file held throughout is opened 1 + 100 times with 100 delays of 10 ms, so the caller gets
  // null after about a second.
  do {
    os.delay(kRetryDelayMs);
    file = os.open(path, flags, &status);
    ++retries;
  } while (!file && status == OpenStatus::AccessDenied && retries < kMaxRetries);
  return plainOnly(std::move(file));
}

struct StreamMode {
  OpenFlags flags;
  bool text = true;
};

// Letters are searched for anywhere in the mode, `w` wins over `a`, and a mode with neither reads.
// "r+b" gives read-write access, DenyRead and binary, without setting create or truncate.
StreamMode parseMode(const std::string& mode, bool shared) {
  StreamMode m;
  m.flags.access = Access::ReadOnly;
  m.flags.sharing = Sharing::DenyWrite;
  bool plus = mode.find('+') != std::string::npos;
  if (mode.find('w') != std::string::npos) {
    m.flags.access = Access::ReadWrite;
    m.flags.create = m.flags.truncate = true;
    m.flags.sharing = Sharing::DenyRead;
  } else if (mode.find('a') != std::string::npos) {
    m.flags.access = Access::ReadWrite;
    m.flags.create = true;
    m.flags.append = true;
    m.flags.sharing = Sharing::DenyRead;
  }
  if (mode.find('b') != std::string::npos) m.text = false;
  if (plus) {
    m.flags.access = Access::ReadWrite;
    m.flags.sharing = Sharing::DenyRead;
  }
  // Must stay after the mode tests, since it overrides the sharing each of them chose.
  if (!shared) m.flags.sharing = Sharing::None;
  return m;
}

Stream attach(std::unique_ptr<platform::File> file, const StreamMode& m) {
  if (!file) return nullptr;
  // An append stream starts at the file's end; if the seek fails the file is dropped and the
  // caller gets null.
  if (m.flags.append && file->seek(0, Origin::End) < 0) return nullptr;
  return std::make_unique<platform::Stream>(std::move(file), m.text);
}

}  // namespace

Handle openHandle(platform::Platform& os, const std::string& path, Access access) {
  OpenFlags flags;
  flags.access = access;
  // Readers can share the file with each other but keep writers out; a handle opened for writing
  // keeps out both.
  flags.sharing = access == Access::ReadOnly ? Sharing::DenyWrite : Sharing::DenyReadWrite;
  return openWithRetry(os, path, flags);
}

Stream openStream(platform::Platform& os, const std::string& path, const std::string& mode) {
  StreamMode m = parseMode(mode, true);
  return attach(openWithRetry(os, path, m.flags), m);
}

Stream openPlainStream(platform::Platform& os, const std::string& path, const std::string& mode) {
  StreamMode m = parseMode(mode, false);
  OpenStatus status = OpenStatus::Ok;
  return attach(plainOnly(os.open(path, m.flags, &status)), m);
}

Stream openOwnStream(platform::Platform& os, const std::string& path, const std::string& mode) {
  StreamMode m = parseMode(mode, false);
  m.flags.asSpelled = true;
  OpenStatus status = OpenStatus::Ok;
  return attach(plainOnly(os.open(path, m.flags, &status)), m);
}

bool fileExists(platform::Platform& os, const std::string& path) { return os.exists(path); }

bool closeHandle(Handle& handle) {
  if (!handle) return false;
  // The result is saved before the reset. The handle ends up empty even when closing fails, so a
  // second call returns false.
  bool ok = handle->close();
  handle.reset();
  return ok;
}

bool closeStream(Stream& stream) {
  if (!stream) return false;
  bool ok = stream->close();
  stream.reset();
  return ok;
}

size_t readStream(void* buffer, size_t size, size_t count, Stream& stream) {
  return stream ? stream->read(buffer, size, count) : 0;
}

size_t writeStream(const void* buffer, size_t size, size_t count, Stream& stream) {
  return stream ? stream->write(buffer, size, count) : 0;
}

}  // namespace tarvelin::fileio
