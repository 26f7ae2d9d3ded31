#include "platform/posix_platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "platform/calendar.h"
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

// fstat of a descriptor just opened. On x86-64 Linux through the kernel's
// own fstat call: the C library's fstat goes through fstatat with an empty
// path, which costs the kernel a path lookup of "" on every call (about
// 0.5 us more a file, measured over 10,000 packet files). The two calls
// fill the same struct stat on this architecture.
int statOpened(int fd, struct stat* st) {
#if defined(__linux__) && defined(__x86_64__) && defined(SYS_fstat)
  return static_cast<int>(::syscall(SYS_fstat, fd, st));
#else
  return ::fstat(fd, st);
#endif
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

}  // namespace

namespace {
constexpr size_t kOutBufferSize = 64 * 1024;

void writeAll(const char* data, size_t size, int fd = STDOUT_FILENO) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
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
  outBuffer_ = std::make_unique<char[]>(kOutBufferSize);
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
  // Never blocking: a pipe or a device at the name is refused below, not
  // waited on.
  int oflags = O_CLOEXEC | O_NONBLOCK;
  // A write-only open still reads, so that it can hold the shared locks that
  // its sharing mode needs; its declared access is what the sharing checks.
  oflags |= flags.access == Access::ReadOnly ? O_RDONLY : O_RDWR;
  if (flags.create) oflags |= O_CREAT;
  if (flags.append) oflags |= O_APPEND;
  if (flags.create && flags.exclusive) oflags |= O_EXCL;
  if (flags.access != Access::ReadOnly) oflags |= O_NOFOLLOW;
  // A name that stands on disk as spelled opens as it is, which is what the
  // search without regard to case would answer for it; the search comes
  // only when that open fails, and always before a create, which must not
  // make a second spelling of a file that exists.
  Descriptor fd;
  if (!flags.create) fd = Descriptor(::open(path.c_str(), oflags, 0666));
  if (!fd) {
    std::string real = (flags.create && flags.exclusive) || flags.asSpelled ? path : resolvePath(path);
    fd = Descriptor(::open(real.c_str(), oflags, 0666));
    if (!fd && flags.access == Access::WriteOnly && (errno == EACCES)) {
      oflags = (oflags & ~O_RDWR) | O_WRONLY;
      fd = Descriptor(::open(real.c_str(), oflags, 0666));
    }
  }
  if (!fd) {
    *status = errno == ENOENT || errno == ENOTDIR           ? OpenStatus::NotFound
              : errno == EACCES || errno == EPERM || errno == ELOOP ? OpenStatus::AccessDenied
                                                                    : OpenStatus::OtherError;
    return nullptr;
  }
  struct stat st {};
  if (statOpened(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    *status = OpenStatus::AccessDenied;
    return nullptr;
  }
  // Opened: its reads and writes may wait as they always do. A plain file's
  // reads and writes never heed O_NONBLOCK, so it keeps the flag and is
  // spared the call (the file clears it should a call ever answer EAGAIN);
  // a pipe or a device loses it now. F_SETFL takes only the status flags
  // (append, non-blocking) from its argument, so the flags of the open serve
  // without asking for them.
  const bool plain = S_ISREG(st.st_mode);
  if (!plain) ::fcntl(fd.get(), F_SETFL, oflags & ~O_NONBLOCK);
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
  // The length as the open left it: what the fstat above saw, or nothing
  // once emptied. Only a plain file's is kept (a device's is no length).
  const int64_t openedSize = !plain ? -1 : flags.truncate ? 0 : static_cast<int64_t>(st.st_size);
  auto file = std::make_unique<PosixFile>(std::move(fd), openedSize, plain);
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

std::optional<int64_t> PosixPlatform::lastWriteSeconds(const std::string& path) {
  struct stat st {};
  if (::stat(resolvePath(path).c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtime);
}

std::string PosixPlatform::canonicalPath(const std::string& path) {
  std::string real = resolvePath(path);
  // The system's buffer is held by a guard: building the string from it may
  // throw (exhausted memory), and the buffer must not leak on that path.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(real.empty() ? "." : real.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::string();
  return std::string(resolved.get());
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

bool PosixPlatform::directoryWritable(const std::string& path) {
  // An empty path is the current directory. (Not assigned into the string:
  // GCC 12 takes that assignment for an overlapping copy in release builds.)
  const std::string resolved = resolvePath(path);
  const char* real = resolved.empty() ? "." : resolved.c_str();
  struct stat st {};
  return ::stat(real, &st) == 0 && S_ISDIR(st.st_mode) && ::access(real, W_OK | X_OK) == 0;
}

bool PosixPlatform::changeDirectory(const std::string& path) {
  return ::chdir(resolvePath(path).c_str()) == 0;
}

std::vector<PosixPlatform::FoundFile> PosixPlatform::findFilesNotingLinks(const std::string& pattern) {
  std::string dir = resolvePath(dirOf(pattern));
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string wild = baseOf(pattern);
  std::vector<FoundFile> found;
  Directory d = openDirectory(dir);
  if (!d) return found;
  while (struct dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.' || !matchesWildcard(wild, name)) continue;
    struct stat st {};
    // A regular file as the entry says needs no stat; links and entries of
    // unknown type are looked at through stat, which follows a link.
    bool plainEntry = e->d_type == DT_REG;
    if (!plainEntry && (::stat((dir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))) continue;
    found.push_back({std::move(name), !plainEntry});
  }
  d.reset();
  std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

std::vector<std::string> PosixPlatform::findFiles(const std::string& pattern) {
  std::vector<FoundFile> found = PosixPlatform::findFilesNotingLinks(pattern);
  std::vector<std::string> names;
  names.reserve(found.size());
  for (FoundFile& f : found) names.push_back(std::move(f.name));
  return names;
}

OpenStatus PosixPlatform::directoryAccess(const std::string& path) {
  const std::string resolved = resolvePath(path);
  struct stat st {};
  if (::stat(resolved.empty() ? "." : resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return OpenStatus::NotFound;
  Directory d = openDirectory(resolved);  // an empty path opens the current directory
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
  struct tm t = tmOf(local);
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
  // A text of half the buffer or more goes out as it stands, after what the
  // buffer holds: copying it in would only cost a copy, as it would fill
  // the buffer nearly alone (the walk hands its progress lines over in
  // batches of that size).
  if (text.size() >= kOutBufferSize / 2) {
    flushOut();
    writeAll(text.data(), text.size());
    return;
  }
  if (outUsed_ + text.size() > kOutBufferSize) flushOut();
  std::memcpy(outBuffer_.get() + outUsed_, text.data(), text.size());
  outUsed_ += text.size();
  if (outIsTerminal_) flushOut();
}

void PosixPlatform::flushOut() {
  if (outUsed_ > 0) writeAll(outBuffer_.get(), outUsed_);
  outUsed_ = 0;
}

namespace {

// A taken lock: the lock file's descriptor, holding the deny-read/write
// sharing marks, and the name to delete on release. The name is deleted
// before the descriptor lets go, so a waiting process that had opened the
// same file finds its name gone (see tryLock) and starts afresh.
class PosixLock final : public HeldLock {
 public:
  explicit PosixLock(std::string path) : path_(std::move(path)) {}
  ~PosixLock() override {
    if (!fd_) return;
    ::unlink(path_.c_str());
    fd_.reset();
  }
  const std::string& path() const { return path_; }
  void hold(Descriptor fd) { fd_ = std::move(fd); }

 private:
  std::string path_;
  Descriptor fd_;
};

// What stands at the lock file's name, as lstat sees it: Missing, Ok for a
// plain file, or the kind of entry that cannot serve as a lock.
LockStatus standingAt(const char* name) {
  struct stat st {};
  if (::lstat(name, &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? LockStatus::Missing : LockStatus::OtherError;
  if (S_ISREG(st.st_mode)) return LockStatus::Ok;
  if (S_ISLNK(st.st_mode)) return LockStatus::Link;
  if (S_ISDIR(st.st_mode)) return LockStatus::Directory;
  return LockStatus::NotPlainFile;
}

// Why the open of the lock file `name` failed with `error`: what stands at
// the name when that says it, else the error's meaning. A permission
// refusal is the file's when a plain file stands there, and the
// directory's (no file can be made) when none does. errno is left as the
// open set it, for errorText.
LockStatus refusalOf(const char* name, int error) {
  LockStatus standing = standingAt(name);
  LockStatus status = LockStatus::OtherError;
  if (standing != LockStatus::Ok && standing != LockStatus::Missing && standing != LockStatus::OtherError)
    status = standing;
  else if (error == EACCES || error == EPERM)
    status = standing == LockStatus::Ok ? LockStatus::Denied : LockStatus::NoFileHere;
  else if (error == EROFS || error == ENOENT || error == ENOTDIR)
    status = LockStatus::NoFileHere;
  errno = error;
  return status;
}

}  // namespace

std::unique_ptr<HeldLock> PosixPlatform::tryLock(const std::string& path, LockStatus* status) {
  LockStatus ignored = LockStatus::Ok;
  if (!status) status = &ignored;
  *status = LockStatus::OtherError;
  // Everything the lock needs is had before its file is made: once the file
  // is ours, nothing may fail for want of memory and leave it behind.
  auto lock = std::make_unique<PosixLock>(resolvePath(path));
  const char* name = lock->path().c_str();
  // Never through a link (an exclusive create does not follow one either),
  // never in a child (close on exec), never waiting on a pipe.
  constexpr int kOpen = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  Descriptor fd(::open(name, kOpen | O_CREAT | O_EXCL, 0660));
  const bool made = static_cast<bool>(fd);
  if (!fd && errno == EEXIST) {
    // Something stands at the name. Only a plain file is opened: a pipe or
    // a device there is never touched. A name gone in between was let go
    // by its holder just now, and the next try starts afresh.
    LockStatus standing = standingAt(name);
    if (standing != LockStatus::Ok) {
      *status = standing == LockStatus::Missing ? LockStatus::Held : standing;
      return nullptr;
    }
    fd = Descriptor(::open(name, kOpen));
    if (!fd && errno == ENOENT) {
      *status = LockStatus::Held;
      return nullptr;
    }
  }
  if (!fd) {
    *status = refusalOf(name, errno);
    return nullptr;
  }
  // The umask may have taken the group's writing away from a file made
  // here: the nodes of a board may run as different users of one group, and
  // each must be able to take the lock over. (A file system without modes
  // refuses; the lock serves this user all the same.)
  if (made) ::fchmod(fd.get(), 0660);
  struct stat taken {};
  if (::fstat(fd.get(), &taken) != 0) return nullptr;
  if (!S_ISREG(taken.st_mode)) {  // replaced between the look and the open
    *status = S_ISDIR(taken.st_mode) ? LockStatus::Directory : LockStatus::NotPlainFile;
    return nullptr;
  }
  if (!takeSharing(fd.get(), Access::ReadWrite, Sharing::DenyReadWrite)) {
    *status = LockStatus::Held;
    return nullptr;
  }
  // The file may have been deleted by its last holder between our open and
  // our marks: the lock is ours only while the name still leads to the file
  // that we hold. Otherwise the next try starts afresh.
  struct stat named {};
  if (::lstat(name, &named) != 0 || taken.st_dev != named.st_dev || taken.st_ino != named.st_ino) {
    *status = LockStatus::Held;
    return nullptr;
  }
  lock->hold(std::move(fd));
  *status = LockStatus::Ok;
  return lock;
}

LockStatus PosixPlatform::probeLock(const std::string& path) {
  const std::string real = resolvePath(path);
  LockStatus standing = standingAt(real.c_str());
  if (standing != LockStatus::Ok) return standing;
  // The permission the lock's open needs, asked without opening for writing.
  if (::faccessat(AT_FDCWD, real.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
    return errno == EACCES || errno == EPERM ? LockStatus::Denied
           : errno == EROFS                  ? LockStatus::NoFileHere
                                             : LockStatus::OtherError;
  // Held: the holder's deny-read/write marks stand on the file. A read-only
  // open that takes no marks of its own asks without disturbing anyone.
  Descriptor fd(::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? LockStatus::Missing : refusalOf(real.c_str(), errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return LockStatus::OtherError;
  if (!S_ISREG(st.st_mode)) return LockStatus::NotPlainFile;
  return heldByOthers(fd.get(), kDenyingRead) ? LockStatus::Held : LockStatus::Ok;
}

namespace {

// A signal the process ignores for itself (guardStandardStreams), and how
// it was started with it: its children get that back.
struct StartedDisposition {
  int signal;
  bool changed = false;     // the process set it to ignored
  bool wasIgnored = false;  // it was ignored already when the process started
};
// SIGPIPE: a write to a pipe whose reader has gone. SIGXFSZ: a write past
// the file size limit (RLIMIT_FSIZE).
StartedDisposition brokenPipe{SIGPIPE};
StartedDisposition fileTooLarge{SIGXFSZ};

// Ignores the signal from now on, noting once how the process had it.
void ignoreForThisProcess(StartedDisposition& d) {
  struct sigaction old {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (::sigaction(d.signal, &ignore, &old) != 0) return;
  if (!d.changed) d.wasIgnored = old.sa_handler == SIG_IGN;
  d.changed = true;
}

bool runnableFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

ProgramKind kindOf(const std::string& path);

// A candidate for the child: a plain file we may execute, or, when a DOS
// runner is named (`dosRunner`), a plain "MZ" file we may read whatever its
// mode. DOS programs carry no execute bit (copied from DOS media, a FAT
// mount, an archive), and the runner only reads them.
bool candidateFile(const std::string& p, bool dosRunner) {
  if (runnableFile(p)) return true;
  if (!dosRunner) return false;
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), R_OK) == 0 &&
         kindOf(p) == ProgramKind::DosExecutable;
}

// A plain file that is no candidate: one this process may not execute.
bool plainFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// In one directory: the name exactly as spelled first, then each entry that
// matches it without regard to case, in directory order; the first that is a
// candidate (candidateFile). Empty when none is. A plain file passed over on
// the way is noted in `passedOver`, when that is still empty.
std::string findRunnable(const std::string& dir, const std::string& name, bool dosRunner,
                         std::string& passedOver) {
  std::string prefix = dir.empty() ? "./" : dir;
  auto take = [&](const std::string& candidate) {
    if (candidateFile(candidate, dosRunner)) return true;
    if (passedOver.empty() && plainFile(candidate)) passedOver = candidate;
    return false;
  };
  if (take(prefix + name)) return prefix + name;
  Directory d = openDirectory(dir);
  if (!d) return {};
  while (struct dirent* e = ::readdir(d.get())) {
    if (e->d_name == name || !sameNameIgnoringCase(e->d_name, name)) continue;
    std::string candidate = prefix + e->d_name;
    if (take(candidate)) return candidate;
  }
  return {};
}

std::vector<std::string> pathDirectories() {
  std::vector<std::string> dirs;
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "";
  size_t i = 0;
  while (i <= all.size()) {
    size_t colon = all.find(':', i);
    std::string dir = all.substr(i, colon == std::string::npos ? std::string::npos : colon - i);
    if (!dir.empty()) {
      if (dir.back() != '/') dir += '/';
      dirs.push_back(dir);
    }
    if (colon == std::string::npos) break;
    i = colon + 1;
  }
  return dirs;
}

ProgramKind kindOf(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return ProgramKind::Other;
  unsigned char head[4] = {};
  ssize_t n = ::read(fd.get(), head, sizeof head);
  if (n >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return ProgramKind::Native;
  if (n >= 2 && head[0] == '#' && head[1] == '!') return ProgramKind::Script;
  if (n >= 2 && head[0] == 'M' && head[1] == 'Z') return ProgramKind::DosExecutable;
  return ProgramKind::Other;
}

// The interpreter that a script's "#!" line names, as the kernel reads it:
// after the "#!" and any spaces and tabs, up to the next space, tab, line
// feed or NUL (a carriage return belongs to the name). Empty when the line
// names none.
std::string interpreterOf(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {};
  char head[256];
  ssize_t n = ::read(fd.get(), head, sizeof head);
  if (n < 2 || head[0] != '#' || head[1] != '!') return {};
  size_t i = 2;
  const size_t end = static_cast<size_t>(n);
  while (i < end && (head[i] == ' ' || head[i] == '\t')) ++i;
  size_t start = i;
  while (i < end && head[i] != ' ' && head[i] != '\t' && head[i] != '\n' && head[i] != '\0') ++i;
  return std::string(head + start, i - start);
}

// Why the kernel cannot start `interpreter` for a script; empty when it
// can as far as a look tells (it is a file this process may execute).
std::string interpreterProblemOf(const std::string& interpreter) {
  struct stat st {};
  if (::stat(interpreter.c_str(), &st) != 0) return "does not exist";
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (::access(interpreter.c_str(), X_OK) != 0) return "may not be executed";
  return {};
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// A command as the shell's exec would find it: a name with a slash as it
// stands, any other along PATH.
std::string findCommand(const std::string& name) {
  if (name.find('/') != std::string::npos) return runnableFile(name) ? name : std::string();
  for (const std::string& dir : pathDirectories())
    if (runnableFile(dir + name)) return dir + name;
  return {};
}

std::string readSmallFile(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!fd) return text;
  char buf[4096];
  ssize_t n = 0;
  while (text.size() < 65536 && (n = ::read(fd.get(), buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

// Whether binfmt_misc holds an enabled entry that starts files beginning
// with "MZ".
bool dosFormatRegistered() {
  const std::string dir = "/proc/sys/fs/binfmt_misc/";
  if (readSmallFile(dir + "status").rfind("enabled", 0) != 0) return false;
  Directory d = openDirectory(dir);
  if (!d) return false;
  while (struct dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name == "status" || name == "register") continue;
    std::string entry = readSmallFile(dir + name);
    if (entry.rfind("enabled", 0) != 0) continue;
    bool atStart = entry.find("\noffset 0\n") != std::string::npos || entry.find("\noffset") == std::string::npos;
    size_t magic = entry.find("\nmagic 4d5a");
    if (atStart && magic != std::string::npos) return true;
  }
  return false;
}

// Starts `path` with `argv`, SIGPIPE and SIGXFSZ put back as the process
// had them; the error of the start, 0 when it started.
int spawn(pid_t* pid, const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  if (int rc = ::posix_spawnattr_init(&attr)) return rc;
  // A signal that was ignored when the process started stays ignored in
  // the child as it is here; one that had its default action gets it back.
  sigset_t defaults;
  sigemptyset(&defaults);
  bool restore = false;
  for (const StartedDisposition* d : {&brokenPipe, &fileTooLarge}) {
    if (!d->changed || d->wasIgnored) continue;
    sigaddset(&defaults, d->signal);
    restore = true;
  }
  if (restore) {
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  }
  int rc = ::posix_spawn(pid, path.c_str(), nullptr, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  return rc;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 255;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

}  // namespace

void PosixPlatform::guardStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, since those below it are open.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
  // A write that fails answers -1 with its reason, as any failed write
  // does, instead of ending the process: to a pipe whose reader has gone
  // (SIGPIPE), and to a file past the size limit (SIGXFSZ), which then
  // fails as on a full disk, so that the run cleans up and hands off.
  ignoreForThisProcess(brokenPipe);
  ignoreForThisProcess(fileTooLarge);
}

void PosixPlatform::writeErr(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

std::optional<std::string> PosixPlatform::environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

ChildPlan PosixPlatform::planChild(const std::string& program) {
  ChildPlan plan;
  std::vector<std::string> runner;
  if (auto named = environmentValue("TARVELIN_DOS_RUNNER")) runner = words(*named);
  plan.path = findRunnable("", program, !runner.empty(), plan.notExecutable);
  if (plan.path.empty()) {
    for (const std::string& dir : pathDirectories()) {
      plan.path = findRunnable(dir, program, !runner.empty(), plan.notExecutable);
      if (!plan.path.empty()) break;
    }
  }
  if (!plan.notExecutable.empty()) plan.notExecutableKind = kindOf(plan.notExecutable);
  if (plan.path.empty()) return plan;
  plan.kind = kindOf(plan.path);
  if (plan.kind == ProgramKind::Script) {
    plan.interpreter = interpreterOf(plan.path);
    // A line that names none is refused as not executable, and the script
    // then runs through the shell.
    if (!plan.interpreter.empty()) plan.interpreterProblem = interpreterProblemOf(plan.interpreter);
  }
  if (plan.kind != ProgramKind::DosExecutable) return plan;
  plan.runner = std::move(runner);
  if (!plan.runner.empty()) {
    plan.runnerPath = findCommand(plan.runner[0]);
  } else {
    plan.dosFormatRegistered = dosFormatRegistered();
  }
  return plan;
}

int PosixPlatform::runChild(const std::string& program, const std::vector<std::string>& args,
                            ChildFailure* failure, const std::function<void()>& started) {
  flushOut();
  ChildFailure ignored;
  if (!failure) failure = &ignored;
  *failure = ChildFailure{};
  ChildPlan plan = planChild(program);
  auto fail = [&](StartFailure why, const std::string& path, const std::string& reason) {
    failure->failure = why;
    failure->path = path;
    failure->reason = reason;
    failure->notExecutable = plan.notExecutable;
    failure->notExecutableKind = plan.notExecutableKind;
    failure->interpreter = plan.interpreter;
    failure->interpreterProblem = plan.interpreterProblem;
    return 255;
  };
  if (plan.path.empty()) return fail(StartFailure::NotFound, program, "not found");
  // The arguments after argument 0, for a runner or the shell.
  std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  pid_t pid = 0;
  if (plan.kind == ProgramKind::DosExecutable && !plan.runner.empty()) {
    if (plan.runnerPath.empty()) return fail(StartFailure::RunnerNotStarted, plan.runner[0], "not found");
    std::vector<std::string> argv = plan.runner;
    argv.push_back(plan.path);
    argv.insert(argv.end(), rest.begin(), rest.end());
    int rc = spawn(&pid, plan.runnerPath, argv);
    if (rc == ENOEXEC) {
      // A runner script without its interpreter line, as for the program.
      argv.insert(argv.begin(), {"/bin/sh", plan.runnerPath});
      argv.erase(argv.begin() + 2);
      rc = spawn(&pid, "/bin/sh", argv);
    }
    if (rc) return fail(StartFailure::RunnerNotStarted, plan.runnerPath, std::strerror(rc));
    if (started) started();
    return waitFor(pid);
  }
  int rc = spawn(&pid, plan.path, args);
  if (rc == ENOEXEC && plan.kind == ProgramKind::DosExecutable)
    return fail(StartFailure::DosWithoutRunner, plan.path, std::strerror(rc));
  if (rc == ENOEXEC) {
    // As the shell's exec does: a file the kernel does not know is a script
    // for /bin/sh.
    std::vector<std::string> argv = {"/bin/sh", plan.path};
    argv.insert(argv.end(), rest.begin(), rest.end());
    rc = spawn(&pid, "/bin/sh", argv);
  }
  if (rc) return fail(StartFailure::Refused, plan.path, std::strerror(rc));
  if (started) started();
  return waitFor(pid);
}

std::string PosixPlatform::errorText() { return errno ? std::strerror(errno) : ""; }

}  // namespace tarvelin::platform
