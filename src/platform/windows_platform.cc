#include "platform/windows_platform.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <utility>
#include <vector>
#include <windows.h>

#include "platform/calendar.h"
#include "platform/names.h"
#include "platform/windows_file.h"

namespace tarvelin::platform {

namespace {

// Windows is where the DOS sharing modes are the system's own: an open's
// share flags say what it admits of later opens, and the system refuses an
// open whose access an earlier open does not admit, or whose share flags do
// not admit an earlier open's access, with a sharing violation. `None`
// admits everything. Deleting and renaming are admitted in every mode, as
// on Linux, so that a file can be replaced by rename while a reader holds it.
DWORD shareFlags(Sharing sharing) {
  switch (sharing) {
    case Sharing::None: return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    case Sharing::DenyReadWrite: return FILE_SHARE_DELETE;
    case Sharing::DenyWrite: return FILE_SHARE_READ | FILE_SHARE_DELETE;
    case Sharing::DenyRead: return FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  }
  return 0;
}

DWORD accessFlags(Access access) {
  switch (access) {
    case Access::ReadOnly: return GENERIC_READ;
    case Access::WriteOnly: return GENERIC_WRITE;
    case Access::ReadWrite: return GENERIC_READ | GENERIC_WRITE;
  }
  return GENERIC_READ;
}

OpenStatus statusOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return OpenStatus::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return OpenStatus::AccessDenied;
    default:
      return OpenStatus::OtherError;
  }
}

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(const wchar_t* w, size_t length) {
  if (length == 0) return {};
  int n = ::WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(length), s.data(), n, nullptr, nullptr);
  return s;
}

std::string narrow(const std::wstring& w) { return narrow(w.data(), w.size()); }

// The directory part of a path, separator included ("" for none).
std::string dirOf(const std::string& path) {
  size_t i = path.size();
  while (i > 0 && !isPathSeparator(path[i - 1]) && path[i - 1] != ':') --i;
  return path.substr(0, i);
}

std::string baseOf(const std::string& path) { return path.substr(dirOf(path).size()); }

bool attributesOf(const std::string& path, DWORD* attributes) {
  DWORD a = ::GetFileAttributesW(WindowsPlatform::nativePath(path.empty() ? "." : path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  *attributes = a;
  return true;
}

// An open search, closed on every way out, exhausted memory included.
struct SearchCloser {
  void operator()(void* h) const { ::FindClose(h); }
};
using Search = std::unique_ptr<void, SearchCloser>;

// Starts a search of every entry of the directory `dir` (ending in a
// separator, or empty for the current directory). The basic information
// level leaves out the 8.3 names: names are matched on the name as it
// stands, as on Linux, and never on a short alias such as P1~1.NET.
Search searchAll(const std::string& dir, WIN32_FIND_DATAW* data) {
  HANDLE h = ::FindFirstFileExW(WindowsPlatform::nativePath(dir + "*").c_str(), FindExInfoBasic, data,
                                FindExSearchNameMatch, nullptr, 0);
  return Search(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// 100-nanosecond ticks between 1601 and 1970.
constexpr int64_t kEpochTicks = 116444736000000000LL;

constexpr size_t kOutBufferSize = 64 * 1024;

// What a handle opened with FILE_FLAG_OPEN_REPARSE_POINT stands on: a
// link (a symbolic link or a junction), another reparse point (a file that
// a filter serves, such as a cloud placeholder, which must be opened
// through its filter), or a plain entry.
enum class Reparse { None, Link, Other };

Reparse reparseOf(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return Reparse::None;
    return Reparse::Link;  // a reparse point of a tag nobody says: taken for a link
  }
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return Reparse::None;
  return tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT ? Reparse::Link
                                                                                                  : Reparse::Other;
}

// The handle behind a standard stream, or null when the process has none
// that the system still knows.
HANDLE standardHandle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  ::SetLastError(NO_ERROR);
  if (::GetFileType(h) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return nullptr;
  return h;
}

void writeAllTo(DWORD which, const char* data, size_t size) {
  HANDLE out = ::GetStdHandle(which);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  size_t done = 0;
  while (done < size) {
    DWORD put = 0;
    DWORD chunk = size - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size - done);
    if (!::WriteFile(out, data + done, chunk, &put, nullptr) || put == 0) break;
    done += put;
  }
}

}  // namespace

// The output buffer is taken once, here, so that writing a message never
// allocates: the out-of-memory message must get out when the heap is full.
// The C runtime's standard streams are put in binary mode, so that what the
// viewer writes through them reaches its reader byte for byte, as on Linux.
WindowsPlatform::WindowsPlatform() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  outIsConsole_ = out != nullptr && out != INVALID_HANDLE_VALUE && ::GetFileType(out) == FILE_TYPE_CHAR;
  outBuffer_.reserve(kOutBufferSize);
}

WindowsPlatform::~WindowsPlatform() { flushOut(); }

std::wstring WindowsPlatform::nativePath(const std::string& path) {
  std::wstring w = widen(path);
  std::replace(w.begin(), w.end(), L'/', L'\\');
  constexpr size_t kShortLimit = 248;  // the longest directory name the plain calls take
  if (w.size() < kShortLimit || w.rfind(L"\\\\?\\", 0) == 0) return w;
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string WindowsPlatform::commandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) {
    if (!line.empty()) line += ' ';
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
      line += a;
      continue;
    }
    line += '"';
    size_t slashes = 0;
    for (char c : a) {
      if (c == '\\') {
        ++slashes;
        continue;
      }
      line.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
      slashes = 0;
      line += c;
    }
    line.append(slashes * 2, '\\');
    line += '"';
  }
  return line;
}

std::unique_ptr<File> WindowsPlatform::open(const std::string& path, const OpenFlags& flags,
                                            OpenStatus* status) {
  OpenStatus ignored;
  if (!status) status = &ignored;
  // A new file under its own name fails when the name exists, as a file or
  // as a link (CREATE_NEW never follows one); an open that writes opens a
  // link at the last component as the link itself, and refuses it below.
  DWORD disposition = !flags.create ? OPEN_EXISTING : flags.exclusive ? CREATE_NEW : OPEN_ALWAYS;
  bool refuseLinks = flags.access != Access::ReadOnly;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL | (refuseLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  std::wstring name = nativePath(path);
  HANDLE h = ::CreateFileW(name.c_str(), accessFlags(flags.access), shareFlags(flags.sharing), nullptr, disposition,
                           attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *status = statusOf(::GetLastError());
    return nullptr;
  }
  Handle handle(h);
  if (refuseLinks) {
    Reparse reparse = reparseOf(h);
    if (reparse == Reparse::Link) {
      *status = OpenStatus::AccessDenied;
      return nullptr;
    }
    if (reparse == Reparse::Other) {
      // Not a link: opened again as any file is, through its filter.
      handle.reset();
      h = ::CreateFileW(name.c_str(), accessFlags(flags.access), shareFlags(flags.sharing), nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        *status = statusOf(::GetLastError());
        return nullptr;
      }
      handle = Handle(h);
    }
  }
  // Emptying comes after the sharing check, which the open made, so that a
  // refused open never destroys a file that another node holds.
  if (flags.truncate && !::SetEndOfFile(h)) {
    *status = OpenStatus::OtherError;
    return nullptr;
  }
  // The handle moves into the file only once the file's memory is had: a
  // refusal leaves it with the guard, which closes it.
  auto file = std::make_unique<WindowsFile>(std::move(handle), flags.append);
  *status = OpenStatus::Ok;
  return file;
}

bool WindowsPlatform::exists(const std::string& path) {
  DWORD a = 0;
  return attributesOf(path, &a);
}

bool WindowsPlatform::remove(const std::string& path) { return ::DeleteFileW(nativePath(path).c_str()) != 0; }

bool WindowsPlatform::rename(const std::string& from, const std::string& to) {
  return ::MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

std::optional<int64_t> WindowsPlatform::lastWriteSeconds(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(nativePath(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  int64_t ticks = (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                  data.ftLastWriteTime.dwLowDateTime;
  int64_t since = ticks - kEpochTicks;
  return since >= 0 ? since / 10000000 : -((-since + 9999999) / 10000000);
}

std::optional<DateTime> WindowsPlatform::lastWriteTime(const std::string& path) {
  std::optional<int64_t> seconds = lastWriteSeconds(path);
  if (!seconds) return std::nullopt;
  DateTime d = fromEpochSeconds(*seconds);
  d.second -= d.second % 2;
  return d;
}

std::string WindowsPlatform::currentDirectory() {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return ".\\";
  std::wstring w(n, L'\0');
  n = ::GetCurrentDirectoryW(n, w.data());
  w.resize(n);
  std::string dir = narrow(w);
  if (dir.empty() || !isPathSeparator(dir.back())) dir += '\\';
  return dir;
}

std::vector<std::string> WindowsPlatform::findFiles(const std::string& pattern) {
  std::string dir = dirOf(pattern);
  std::string wild = baseOf(pattern);
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  Search search = searchAll(dir, &data);
  if (!search) return names;
  constexpr DWORD kLeftOut = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  do {
    if (data.dwFileAttributes & kLeftOut) continue;
    std::string name = narrow(data.cFileName, wcslen(data.cFileName));
    if (name.empty() || name[0] == '.' || !matchesWildcard(wild, name)) continue;
    names.push_back(std::move(name));
  } while (::FindNextFileW(search.get(), &data));
  search.reset();
  std::sort(names.begin(), names.end());
  return names;
}

OpenStatus WindowsPlatform::directoryAccess(const std::string& path) {
  DWORD a = 0;
  if (!attributesOf(path, &a) || !(a & FILE_ATTRIBUTE_DIRECTORY)) return OpenStatus::NotFound;
  std::string dir = path;
  if (!dir.empty() && !isPathSeparator(dir.back())) dir += '\\';
  WIN32_FIND_DATAW data;
  if (searchAll(dir, &data)) return OpenStatus::Ok;
  DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return OpenStatus::Ok;  // an empty root
  return error == ERROR_ACCESS_DENIED ? OpenStatus::AccessDenied : OpenStatus::OtherError;
}

std::unique_ptr<File> WindowsPlatform::openTemporary() {
  wchar_t dir[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n > MAX_PATH) return nullptr;
  wchar_t name[MAX_PATH + 1];
  if (::GetTempFileNameW(dir, L"tvl", 0, name) == 0) return nullptr;
  HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ::DeleteFileW(name);
    return nullptr;
  }
  return std::make_unique<WindowsFile>(Handle(h), false);
}

DateTime WindowsPlatform::now() { return fromEpochSeconds(epochNow()); }

int64_t WindowsPlatform::epochNow() { return static_cast<int64_t>(::_time64(nullptr)); }

// The C runtime's local time: the zone in TZ when that is set, else the
// system's.
int64_t WindowsPlatform::toEpochSeconds(const DateTime& local) {
  struct tm t = tmOf(local);
  return static_cast<int64_t>(::_mktime64(&t));
}

DateTime WindowsPlatform::fromEpochSeconds(int64_t seconds) {
  __time64_t t = static_cast<__time64_t>(seconds);
  struct tm* out = ::_localtime64(&t);
  if (!out) return DateTime{};
  return fromTm(*out);
}

void WindowsPlatform::delay(int milliseconds) {
  if (milliseconds <= 0) return;
  ::Sleep(static_cast<DWORD>(milliseconds));
}

void WindowsPlatform::writeOut(std::string_view text) {
  if (outBuffer_.size() + text.size() > outBuffer_.capacity()) flushOut();
  if (text.size() > outBuffer_.capacity()) {
    writeAllTo(STD_OUTPUT_HANDLE, text.data(), text.size());
    return;
  }
  outBuffer_.append(text);
  if (outIsConsole_) flushOut();
}

void WindowsPlatform::flushOut() {
  writeAllTo(STD_OUTPUT_HANDLE, outBuffer_.data(), outBuffer_.size());
  outBuffer_.clear();
}

void WindowsPlatform::writeErr(std::string_view text) { writeAllTo(STD_ERROR_HANDLE, text.data(), text.size()); }

void WindowsPlatform::guardStandardStreams() {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD which : streams) {
    if (standardHandle(which)) continue;
    // Handle values are used again: a stale one left standing here could
    // come to name the next file opened, which would then get the text.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nul = ::CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (nul != INVALID_HANDLE_VALUE) ::SetStdHandle(which, nul);
  }
}

std::optional<std::string> WindowsPlatform::environmentValue(const std::string& name) {
  std::wstring wide = widen(name);
  ::SetLastError(NO_ERROR);
  DWORD n = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), n);
  value.resize(n);
  return narrow(value);
}

std::string WindowsPlatform::canonicalPath(const std::string& path) {
  // Opened for its attributes only and shared with everything, so that no
  // open elsewhere refuses it; the backup flag lets a directory be opened.
  HANDLE h = ::CreateFileW(nativePath(path.empty() ? "." : path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  Handle handle(h);
  std::wstring full;
  DWORD n = ::GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n > 0) {
    full.assign(n, L'\0');
    n = ::GetFinalPathNameByHandleW(h, full.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    full.resize(n < full.size() ? n : 0);
  }
  if (full.empty()) {
    // A system that cannot name the handle: the full path, with "." and
    // ".." resolved by name.
    std::wstring w = nativePath(path.empty() ? "." : path);
    n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    full.assign(n, L'\0');
    n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    full.resize(n < full.size() ? n : 0);
  }
  // The final path comes with the long-path prefix; the name a sysop reads
  // has none. A directory has no separator at its end but the root.
  if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) full = L"\\\\" + full.substr(8);
  else if (full.rfind(L"\\\\?\\", 0) == 0) full = full.substr(4);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return narrow(full);
}

bool WindowsPlatform::changeDirectory(const std::string& path) {
  return ::SetCurrentDirectoryW(widen(path.empty() ? "." : path).c_str()) != 0;
}

namespace {

// Whether the access control of the directory `dir` lets this process
// create files in it. A system that keeps no such control (a FAT volume,
// a share that does not say) refuses nothing by it.
bool mayAddFiles(const std::wstring& dir) {
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD need = 0;
  ::GetFileSecurityW(dir.c_str(), what, nullptr, 0, &need);
  if (need == 0) return true;
  std::vector<char> descriptor(need);
  if (!::GetFileSecurityW(dir.c_str(), what, descriptor.data(), need, &need)) return true;
  if (!::ImpersonateSelf(SecurityImpersonation)) return true;
  HANDLE token = nullptr;
  BOOL opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  ::RevertToSelf();
  if (!opened) return true;
  Handle held(token);
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  DWORD want = FILE_ADD_FILE | FILE_TRAVERSE;
  ::MapGenericMask(&want, &mapping);
  PRIVILEGE_SET privileges;
  DWORD size = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  if (!::AccessCheck(descriptor.data(), token, want, &mapping, &privileges, &size, &granted, &allowed)) return true;
  return allowed != 0;
}

}  // namespace

bool WindowsPlatform::directoryWritable(const std::string& path) {
  std::string dir = path.empty() ? "." : path;
  DWORD a = 0;
  if (!attributesOf(dir, &a) || !(a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  std::wstring native = nativePath(dir);
  wchar_t volume[MAX_PATH + 1];
  DWORD volumeFlags = 0;
  if (::GetVolumePathNameW(native.c_str(), volume, MAX_PATH + 1) &&
      ::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &volumeFlags, nullptr, 0) &&
      (volumeFlags & FILE_READ_ONLY_VOLUME))
    return false;
  return mayAddFiles(native);
}

namespace {

// A taken lock: the lock file held open with no sharing at all, which no
// other open anywhere is admitted beside. Its release marks the file for
// deletion through the handle itself and then closes it: the name goes
// with the close, and until then no other open can reach it, so a waiting
// process never holds a file that is about to vanish.
class WindowsLock final : public HeldLock {
 public:
  ~WindowsLock() override {
    if (!h_) return;
    FILE_DISPOSITION_INFO dispose{TRUE};
    ::SetFileInformationByHandle(h_.get(), FileDispositionInfo, &dispose, sizeof dispose);
    h_.reset();
  }
  void hold(Handle h) { h_ = std::move(h); }

 private:
  Handle h_;
};

// Why an open of the lock file `name` failed with `error`, from what
// stands at the name. An access refusal is the file's when an entry stands
// there (a directory, a link, a file this process may not write), the
// directory's when none does (no file can be made); a name that stands but
// cannot be looked at is a holder's file marked for deletion, which
// refuses every open until it is gone. The thread's last error is left as
// the open set it, for errorText.
LockStatus lockRefusalOf(const std::wstring& name, DWORD error) {
  LockStatus status = LockStatus::OtherError;
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      status = LockStatus::Held;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_WRITE_PROTECT:
      status = LockStatus::NoFileHere;
      break;
    case ERROR_ACCESS_DENIED: {
      DWORD a = ::GetFileAttributesW(name.c_str());
      if (a == INVALID_FILE_ATTRIBUTES) {
        DWORD why = ::GetLastError();
        status = why == ERROR_ACCESS_DENIED                                   ? LockStatus::Held
                 : why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? LockStatus::NoFileHere
                                                                              : LockStatus::OtherError;
      } else {
        status = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? LockStatus::Link
                 : (a & FILE_ATTRIBUTE_DIRECTORY)   ? LockStatus::Directory
                                                    : LockStatus::Denied;
      }
      break;
    }
    default:
      break;
  }
  ::SetLastError(error);
  return status;
}

// What an open handle of the lock file stands on, when that is no plain
// file: Ok for a plain file on disk.
LockStatus lockEntryOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return LockStatus::OtherError;
  if (reparseOf(h) == Reparse::Link) return LockStatus::Link;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return LockStatus::Directory;
  if (::GetFileType(h) != FILE_TYPE_DISK) return LockStatus::NotPlainFile;
  return LockStatus::Ok;
}

}  // namespace

std::unique_ptr<HeldLock> WindowsPlatform::tryLock(const std::string& path, LockStatus* status) {
  LockStatus ignored = LockStatus::Ok;
  if (!status) status = &ignored;
  *status = LockStatus::OtherError;
  // Had before the file is made: once the file is ours, nothing may fail
  // for want of memory and leave it behind.
  auto lock = std::make_unique<WindowsLock>();
  std::wstring name = nativePath(path);
  // Share flags 0: the deny-read/write mode, which also keeps the name from
  // being deleted or renamed under the holder. The reparse flag opens a link
  // as itself, which is refused: the lock is a file of the directory. The
  // handle is not inheritable (no security attributes), so the processor
  // started while the run holds the lock never holds it. A file made here
  // takes the directory's permissions, which the board's users share.
  HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *status = lockRefusalOf(name, ::GetLastError());
    return nullptr;
  }
  Handle handle(h);
  LockStatus entry = lockEntryOf(h);
  if (entry != LockStatus::Ok) {
    *status = entry;
    return nullptr;
  }
  lock->hold(std::move(handle));
  *status = LockStatus::Ok;
  return lock;
}

LockStatus WindowsPlatform::probeLock(const std::string& path) {
  std::wstring name = nativePath(path);
  DWORD a = ::GetFileAttributesW(name.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD why = ::GetLastError();
    if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return LockStatus::Missing;
    return why == ERROR_ACCESS_DENIED ? LockStatus::Held : LockStatus::OtherError;  // marked for deletion
  }
  if (a & FILE_ATTRIBUTE_DIRECTORY)
    return (a & FILE_ATTRIBUTE_REPARSE_POINT) ? LockStatus::Link : LockStatus::Directory;
  // An open for reading and writing that admits every other open: refused
  // for want of permission before any sharing is weighed, and refused by the
  // holder's deny-read/write mode; it writes nothing.
  HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return LockStatus::Missing;
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return LockStatus::Held;
    return lockRefusalOf(name, error);
  }
  Handle handle(h);
  return lockEntryOf(h);
}

namespace {

// A plain file that this process may start: not a directory, and opened
// for executing.
bool runnableFile(const std::string& p) {
  DWORD a = 0;
  if (!attributesOf(p, &a) || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  HANDLE h = ::CreateFileW(WindowsPlatform::nativePath(p).c_str(), FILE_EXECUTE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

// In one directory (ending in a separator; ".\" for the current one): the
// name as spelled first, which the system already matches without regard to
// case, then any entry that matches it so and is spelled otherwise (on a
// directory that keeps case, or a share); the first that may be started.
std::string findRunnable(const std::string& dir, const std::string& name) {
  if (runnableFile(dir + name)) return dir + name;
  WIN32_FIND_DATAW data;
  Search search = searchAll(dir, &data);
  if (!search) return {};
  do {
    std::string entry = narrow(data.cFileName, wcslen(data.cFileName));
    if (entry == name || !sameNameIgnoringCase(entry, name)) continue;
    if (runnableFile(dir + entry)) return dir + entry;
  } while (::FindNextFileW(search.get(), &data));
  return {};
}

// PATH's directories, each ending in a separator: split at ';', a quoted
// directory (one that holds a ';') taken without its quotes.
std::vector<std::string> pathDirectories(const std::string& all) {
  std::vector<std::string> dirs;
  size_t i = 0;
  while (i <= all.size()) {
    size_t semicolon = all.find(';', i);
    std::string dir = all.substr(i, semicolon == std::string::npos ? std::string::npos : semicolon - i);
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    if (!dir.empty()) {
      if (!isPathSeparator(dir.back())) dir += '\\';
      dirs.push_back(dir);
    }
    if (semicolon == std::string::npos) break;
    i = semicolon + 1;
  }
  return dirs;
}

// Whether the "MZ" file open at `h` carries a PE header: the 32-bit offset
// at 0x3C of its DOS header leads to the signature "PE\0\0".
bool hasPeHeader(HANDLE h) {
  unsigned char header[0x40] = {};
  DWORD got = 0;
  LARGE_INTEGER at{};
  if (!::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !::ReadFile(h, header, sizeof header, &got, nullptr) ||
      got < sizeof header)
    return false;
  at.QuadPart = static_cast<LONGLONG>(header[0x3C]) | static_cast<LONGLONG>(header[0x3D]) << 8 |
                static_cast<LONGLONG>(header[0x3E]) << 16 | static_cast<LONGLONG>(header[0x3F]) << 24;
  char signature[4] = {};
  if (!::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !::ReadFile(h, signature, sizeof signature, &got, nullptr) ||
      got < sizeof signature)
    return false;
  return signature[0] == 'P' && signature[1] == 'E' && signature[2] == 0 && signature[3] == 0;
}

// Windows starts an "MZ" program with a PE header itself: it is a native
// program here. One without (a DOS program) is started the same way, but
// only a 32-bit system runs it, in its DOS machine.
ProgramKind kindOf(const std::string& path) {
  HANDLE h = ::CreateFileW(WindowsPlatform::nativePath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ProgramKind::Other;
  Handle handle(h);
  char head[2] = {};
  DWORD got = 0;
  if (!::ReadFile(h, head, sizeof head, &got, nullptr) || got < 2) return ProgramKind::Other;
  if (head[0] == 'M' && head[1] == 'Z') return hasPeHeader(h) ? ProgramKind::Native : ProgramKind::DosExecutable;
  if (head[0] == '#' && head[1] == '!') return ProgramKind::Script;
  return ProgramKind::Other;
}

// Whether the system runs DOS programs: 32-bit Windows has a DOS machine;
// 64-bit Windows, which runs a 32-bit program under WOW64, has none.
bool systemRunsDosPrograms() {
#ifdef _WIN64
  return false;
#else
  BOOL wow64 = FALSE;
  if (!::IsWow64Process(::GetCurrentProcess(), &wow64)) return false;
  return !wow64;
#endif
}

}  // namespace

// TARVELIN_DOS_RUNNER plays no part here: every "MZ" program is the
// system's own to start (a DOS one too, which only a 32-bit system runs),
// and a runner is never planned.
ChildPlan WindowsPlatform::planChild(const std::string& program) {
  ChildPlan plan;
  plan.path = findRunnable(".\\", program);
  if (plan.path.empty()) {
    for (const std::string& dir : pathDirectories(environmentValue("PATH").value_or(""))) {
      plan.path = findRunnable(dir, program);
      if (!plan.path.empty()) break;
    }
  }
  if (!plan.path.empty()) plan.kind = kindOf(plan.path);
  // Refused here as Windows refuses it, so that an emulation that would
  // hand it to a shell does not either.
  if (plan.kind == ProgramKind::Script)
    plan.refusal = "a script with an interpreter line (\"#!\"), which Windows does not start";
  if (plan.kind == ProgramKind::DosExecutable) plan.dosFormatRegistered = systemRunsDosPrograms();
  return plan;
}

// The processor is started with CreateProcess, which starts whatever the
// system can start: a Windows program, and on 32-bit Windows a DOS program
// through the system's own DOS machine. A file the system cannot start (a
// 16-bit program on 64-bit Windows, a text file) is refused with the
// system's reason, and a script with an interpreter line is refused before
// it is tried; there is no shell to hand either to. The child inherits the standard handles, the environment, the
// current directory and the error mode; the program's own files are opened
// without inheritance, so the run lock and the tables are never held by it.
int WindowsPlatform::runChild(const std::string& program, const std::vector<std::string>& args,
                              ChildFailure* failure, const std::function<void()>& started) {
  flushOut();
  ChildFailure ignored;
  if (!failure) failure = &ignored;
  *failure = ChildFailure{};
  ChildPlan plan = planChild(program);
  if (plan.path.empty()) {
    failure->failure = StartFailure::NotFound;
    failure->path = program;
    failure->reason = "not found";
    return 255;
  }
  if (!plan.refusal.empty()) {
    failure->failure = StartFailure::Refused;
    failure->path = plan.path;
    failure->reason = plan.refusal;
    return 255;
  }
  std::wstring line = widen(commandLine(args));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nativePath(plan.path).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info)) {
    failure->failure = StartFailure::Refused;
    failure->path = plan.path;
    failure->reason = errorText();
    return 255;
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  if (started) started();
  DWORD code = 255;
  if (::WaitForSingleObject(info.hProcess, INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(info.hProcess, &code))
    return 255;
  return static_cast<int>(code);
}

// The system's message for the thread's last error, in the system's
// language, without the full stop and line break Windows ends it with, as
// strerror gives it on Linux.
std::string WindowsPlatform::errorText() {
  DWORD error = ::GetLastError();
  if (error == 0) return {};
  char text[512];
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
  if (n == 0) return "error " + std::to_string(error);
  return std::string(text, n);
}

}  // namespace tarvelin::platform
