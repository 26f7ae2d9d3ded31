#include "platform/posix_platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "platform/names.h"
#include "platform/posix_file.h"

extern char** environ;

namespace tarvelin::platform {

namespace {

// DOS sharing modes on Linux: open file description locks on one byte each
// of a few fixed offsets far beyond any real content. Every open that takes
// part in sharing holds a shared lock on the bytes that say what it does
// (reads, writes) and what it refuses (deny read, deny write); an open is
// refused when another open holds a byte that conflicts with it. The locks
// belong to the open file description, so they vanish with its close, also
// when a process dies.
constexpr off_t kLockBase = 0x7000000000000000LL;
constexpr off_t kReading = kLockBase + 0;
constexpr off_t kWriting = kLockBase + 1;
constexpr off_t kDenyingRead = kLockBase + 2;
constexpr off_t kDenyingWrite = kLockBase + 3;

bool lockShared(int fd, off_t at) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another open file description holds a lock on the byte.
bool heldByOthers(int fd, off_t at) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

// Takes this open's marks first and tests for conflicts after, so that two
// opens racing each other can both be refused (and retry) but never both be
// admitted.
bool takeSharing(int fd, Access access, Sharing sharing) {
  if (sharing == Sharing::None) return true;
  bool reads = access != Access::WriteOnly;
  bool writes = access != Access::ReadOnly;
  bool deniesRead = sharing == Sharing::DenyReadWrite || sharing == Sharing::DenyRead;
  bool deniesWrite = sharing == Sharing::DenyReadWrite || sharing == Sharing::DenyWrite;
  if (reads && !lockShared(fd, kReading)) return false;
  if (writes && !lockShared(fd, kWriting)) return false;
  if (deniesRead && !lockShared(fd, kDenyingRead)) return false;
  if (deniesWrite && !lockShared(fd, kDenyingWrite)) return false;
  if (reads && heldByOthers(fd, kDenyingRead)) return false;
  if (writes && heldByOthers(fd, kDenyingWrite)) return false;
  if (deniesRead && heldByOthers(fd, kReading)) return false;
  if (deniesWrite && heldByOthers(fd, kWriting)) return false;
  return true;
}

std::string dirOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool lexists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// An open directory, closed on every way out, exhausted memory included.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

Directory openDirectory(const std::string& dir) { return Directory(::opendir(dir.empty() ? "." : dir.c_str())); }

// The entry of `dir` that equals `name` without regard to case, or empty.
std::string findEntry(const std::string& dir, const std::string& name) {
  Directory d = openDirectory(dir);
  if (!d) return {};
  std::string found;
  while (struct dirent* e = ::readdir(d.get())) {
    if (sameNameIgnoringCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  return found;
}

DateTime fromTm(const struct tm& t) {
  DateTime d;
  d.year = t.tm_year + 1900;
  d.month = t.tm_mon + 1;
  d.day = t.tm_mday;
  d.hour = t.tm_hour;
  d.minute = t.tm_min;
  d.second = t.tm_sec;
  d.weekday = t.tm_wday;
  return d;
}

}  // namespace

namespace {
constexpr size_t kOutBufferSize = 64 * 1024;

void writeAll(const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}
}  // namespace

// The output buffer is taken once, here, so that writing a message never
// allocates: the out-of-memory message must get out when the heap is full.
PosixPlatform::PosixPlatform() {
  outIsTerminal_ = ::isatty(STDOUT_FILENO) == 1;
  outBuffer_.reserve(kOutBufferSize);
}

PosixPlatform::~PosixPlatform() { flushOut(); }

std::string PosixPlatform::resolvePath(const std::string& path) {
  if (path.empty() || lexists(path)) return path;
  std::string out;
  size_t i = 0;
  if (path[0] == '/') {
    out = "/";
    i = 1;
  }
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    std::string part = path.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
    if (!part.empty() && part != "." && part != ".." && !lexists(out + part)) {
      std::string entry = findEntry(out, part);
      if (!entry.empty()) part = entry;
    }
    out += part;
    if (slash == std::string::npos) break;
    out += '/';
    i = slash + 1;
  }
  return out;
}

bool PosixPlatform::matchesWildcard(const std::string& pattern, const std::string& name) {
  return platform::matchesWildcard(pattern, name);
}

std::unique_ptr<File> PosixPlatform::open(const std::string& path, const OpenFlags& flags,
                                          OpenStatus* status) {
  OpenStatus ignored;
  if (!status) status = &ignored;
  std::string real = resolvePath(path);
  int oflags = O_CLOEXEC;
  // A write-only open still reads, so that it can hold the shared locks that
  // its sharing mode needs; its declared access is what the sharing checks.
  oflags |= flags.access == Access::ReadOnly ? O_RDONLY : O_RDWR;
  if (flags.create) oflags |= O_CREAT;
  if (flags.append) oflags |= O_APPEND;
  Descriptor fd(::open(real.c_str(), oflags, 0666));
  if (!fd && flags.access == Access::WriteOnly && (errno == EACCES)) {
    fd = Descriptor(::open(real.c_str(), (oflags & ~O_RDWR) | O_WRONLY, 0666));
  }
  if (!fd) {
    *status = errno == ENOENT || errno == ENOTDIR ? OpenStatus::NotFound
              : errno == EACCES || errno == EPERM ? OpenStatus::AccessDenied
                                                  : OpenStatus::OtherError;
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    *status = OpenStatus::AccessDenied;
    return nullptr;
  }
  if (!takeSharing(fd.get(), flags.access, flags.sharing)) {
    *status = OpenStatus::AccessDenied;
    return nullptr;
  }
  // Emptying comes after the sharing check, so that a refused open never
  // destroys a file that another node holds.
  if (flags.truncate && ::ftruncate(fd.get(), 0) != 0) {
    *status = OpenStatus::OtherError;
    return nullptr;
  }
  // The descriptor moves into the file only once the file's memory is had:
  // a refusal leaves it with the guard, which closes it.
  auto file = std::make_unique<PosixFile>(std::move(fd));
  *status = OpenStatus::Ok;
  return file;
}

bool PosixPlatform::exists(const std::string& path) { return lexists(resolvePath(path)); }

bool PosixPlatform::remove(const std::string& path) {
  // The name as spelled first, which takes no memory: the roll-up deletes a
  // day right after merging it into the month, and a refusal of the heap
  // there would leave the day to be merged a second time.
  if (::unlink(path.c_str()) == 0) return true;
  if (errno != ENOENT && errno != ENOTDIR) return false;
  return ::unlink(resolvePath(path).c_str()) == 0;
}

bool PosixPlatform::rename(const std::string& from, const std::string& to) {
  return ::rename(resolvePath(from).c_str(), resolvePath(to).c_str()) == 0;
}

std::optional<DateTime> PosixPlatform::lastWriteTime(const std::string& path) {
  struct stat st {};
  if (::stat(resolvePath(path).c_str(), &st) != 0) return std::nullopt;
  DateTime d = fromEpochSeconds(static_cast<int64_t>(st.st_mtime));
  d.second -= d.second % 2;
  return d;
}

std::string PosixPlatform::currentDirectory() {
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) break;
    if (errno != ERANGE) return "./";
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  if (buf.empty() || buf.back() != '/') buf += '/';
  return buf;
}

std::vector<std::string> PosixPlatform::findFiles(const std::string& pattern) {
  std::string dir = resolvePath(dirOf(pattern));
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string wild = baseOf(pattern);
  std::vector<std::string> names;
  Directory d = openDirectory(dir);
  if (!d) return names;
  while (struct dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.' || !matchesWildcard(wild, name)) continue;
    struct stat st {};
    if (::stat((dir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  d.reset();
  std::sort(names.begin(), names.end());
  return names;
}

OpenStatus PosixPlatform::directoryAccess(const std::string& path) {
  std::string real = resolvePath(path);
  if (real.empty()) real = ".";
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return OpenStatus::NotFound;
  Directory d = openDirectory(real);
  if (d) return OpenStatus::Ok;
  return errno == EACCES || errno == EPERM ? OpenStatus::AccessDenied : OpenStatus::OtherError;
}

std::unique_ptr<File> PosixPlatform::openTemporary() {
  const char* base = std::getenv("TMPDIR");
  std::string dir = base && *base ? base : "/tmp";
  Descriptor fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd) {
    std::string tmpl = dir + "/tarvelinXXXXXX";
    fd = Descriptor(::mkstemp(tmpl.data()));
    if (!fd) return nullptr;
    ::unlink(tmpl.c_str());
  }
  return std::make_unique<PosixFile>(std::move(fd));
}

DateTime PosixPlatform::now() { return fromEpochSeconds(epochNow()); }

int64_t PosixPlatform::epochNow() { return static_cast<int64_t>(::time(nullptr)); }

int64_t PosixPlatform::toEpochSeconds(const DateTime& local) {
  struct tm t {};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_sec = local.second;
  t.tm_isdst = -1;
  return static_cast<int64_t>(::mktime(&t));
}

DateTime PosixPlatform::fromEpochSeconds(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm out {};
  if (!::localtime_r(&t, &out)) return DateTime{};
  return fromTm(out);
}

void PosixPlatform::delay(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec ts {};
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void PosixPlatform::writeOut(std::string_view text) {
  if (outBuffer_.size() + text.size() > outBuffer_.capacity()) flushOut();
  if (text.size() > outBuffer_.capacity()) {
    writeAll(text.data(), text.size());
    return;
  }
  outBuffer_.append(text);
  if (outIsTerminal_) flushOut();
}

void PosixPlatform::flushOut() {
  writeAll(outBuffer_.data(), outBuffer_.size());
  outBuffer_.clear();
}

int PosixPlatform::runChild(const std::string& program, const std::vector<std::string>& args) {
  flushOut();
  auto runnable = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  std::string found;
  std::string here = findEntry("", program);
  if (!here.empty() && runnable("./" + here)) found = "./" + here;
  if (found.empty()) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t i = 0;
    while (found.empty() && i <= dirs.size()) {
      size_t colon = dirs.find(':', i);
      std::string dir = dirs.substr(i, colon == std::string::npos ? std::string::npos : colon - i);
      if (!dir.empty()) {
        if (dir.back() != '/') dir += '/';
        std::string entry = findEntry(dir, program);
        if (!entry.empty() && runnable(dir + entry)) found = dir + entry;
      }
      if (colon == std::string::npos) break;
      i = colon + 1;
    }
  }
  if (found.empty()) return 255;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, found.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 255;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 255;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

std::string PosixPlatform::errorText() { return errno ? std::strerror(errno) : ""; }

}  // namespace tarvelin::platform
