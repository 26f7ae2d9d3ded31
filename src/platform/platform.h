// The platform layer: every call that the program makes to the operating
// system goes through the `Platform` interface below, so that the logic above
// it reads like the DOS program it stands for and tests can swap the clock,
// the delay, the console or a failing open. Its files are `File`s (file.h), an
// interface of their own, so a test can also stand in a file that fails.
// `PosixPlatform` (posix_platform.h) implements both on Linux and
// `WindowsPlatform` (windows_platform.h) on Windows; nothing in this header
// or file.h belongs to one operating system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace tarvelin::platform {

enum class Access { ReadOnly, WriteOnly, ReadWrite };

// DOS sharing modes. `None` is the plain open of the program's own files: it
// refuses nobody. On Linux it is never refused either; on Windows, whose
// share flags are the system's own, an open elsewhere that denies what it
// asks refuses it, as DOS does.
enum class Sharing { None, DenyReadWrite, DenyWrite, DenyRead };

enum class OpenStatus { Ok, NotFound, AccessDenied, OtherError };

// How Platform::open opens a file. An open that writes (any access but
// ReadOnly) never goes through a symbolic link at the last component of the
// path: the open itself refuses one (AccessDenied), so a link put in a
// file's place after the caller looked at its name cannot redirect the
// writes. An open for reading goes through links.
struct OpenFlags {
  Access access = Access::ReadOnly;
  bool create = false;    // create the file when it is missing
  bool truncate = false;  // empty it on open
  bool append = false;    // every write goes to the end of the file
  Sharing sharing = Sharing::None;
  // With create: a new file under the name exactly as spelled, which must
  // not exist yet as a file or a link (the open fails with OtherError when
  // it does). The name is not matched against other spellings: the caller
  // has made sure that none exists, and a search of a large directory for
  // each new file would cost a scan of it every time.
  bool exclusive = false;
  // The name exactly as spelled, never matched against other spellings: a
  // file the program itself makes under that name, looked for where a
  // missing one is the usual case (a search of a large directory for it
  // would cost a scan every time).
  bool asSpelled = false;
};

// A local calendar date and time.
struct DateTime {
  int year = 1970;  // in full, 1996
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 4;  // 0 = Sunday; filled in by the platform's conversions
};

// What kind of program a file is, from its first bytes.
enum class ProgramKind {
  Native,         // this system's own executable format
  Script,         // a script that names its interpreter ("#!")
  DosExecutable,  // a DOS or Windows executable ("MZ") that this system does not run as its own
  Other,          // anything else: started as it is, by the shell when the system refuses it
};

// How `runChild` would start a program. The program is looked for in the
// current directory and then in each directory of PATH; in each directory
// the name exactly as spelled comes first, then every entry that matches it
// without regard to case; the first that is a plain file the process may
// execute is taken, and directories and files it may not run are passed
// over, except that with TARVELIN_DOS_RUNNER set a readable "MZ" file is
// taken whatever its mode (DOS programs carry no execute bit). A DOS or
// Windows executable is started through the runner that the environment
// variable TARVELIN_DOS_RUNNER names when it is set (its words,
// split at white space, then the program's path and the arguments); any
// other program, and a DOS one without the variable, is started directly,
// and a program the system refuses to start as not executable that is not a
// DOS one is run by the system's shell (so is such a runner). A platform
// whose system runs "MZ" programs as its own (Windows) reports them as
// Native and starts them directly, all but those without a PE header: DOS
// programs, which it reports as DosExecutable and still starts directly
// (32-bit Windows runs them in its DOS machine; 64-bit Windows refuses them).
struct ChildPlan {
  std::string path;                 // the program found; empty when none is
  ProgramKind kind = ProgramKind::Other;
  std::vector<std::string> runner;  // the runner's words, for a DOS program with a runner
  std::string runnerPath;           // where the runner's first word was found; empty when nowhere
  // For a DOS program without a runner: whether the system has been taught
  // to start the format by itself (on Linux, a binfmt_misc entry for "MZ";
  // on Windows, a 32-bit system, whose DOS machine starts them).
  bool dosFormatRegistered = false;
  // Set when the platform knows beforehand that it will not start the
  // program found, and says why (Windows reads no "#!" line); runChild then
  // refuses it with this reason.
  std::string refusal;
  // The first plain file of the program's name that the search passed over
  // because this process may not execute it (no execute permission), met
  // before the program found or, when none is found, anywhere; empty when
  // there is none. `notExecutableKind` is what kind of program it is.
  std::string notExecutable;
  ProgramKind notExecutableKind = ProgramKind::Other;
  // For a script: the interpreter its "#!" line names, as spelled (a
  // carriage return at its end included), and why the system cannot start
  // it: "does not exist", "is a directory" or "may not be executed"; empty
  // when it can, as far as a look at it tells.
  std::string interpreter;
  std::string interpreterProblem;
};

enum class StartFailure {
  None,              // the child ran
  NotFound,          // no runnable file of that name
  DosWithoutRunner,  // a DOS program that the system cannot start and no runner is named
  RunnerNotStarted,  // the runner could not be started
  Refused,           // the system refused to start the program found
};

// Why a child could not be started: the failure, the program (or runner)
// path concerned and the system's reason in words.
struct ChildFailure {
  StartFailure failure = StartFailure::None;
  std::string path;
  std::string reason;
  // What the plan found beside the failure (ChildPlan): a file of the name
  // that may not be executed (with NotFound), a script's interpreter and
  // why it cannot be started (with Refused).
  std::string notExecutable;
  ProgramKind notExecutableKind = ProgramKind::Other;
  std::string interpreter;
  std::string interpreterProblem;
};

// What stands in the way of the lock file (Platform::tryLock, probeLock).
enum class LockStatus {
  Ok,            // tryLock: taken; probeLock: a plain file that a tryLock would take
  Missing,       // probeLock only: nothing stands at the name
  Held,          // another process holds the lock, or is letting it go: try again
  NoFileHere,    // no file can be made or written there: the directory is missing, read-only
                 // or may not be added to (tryLock), or its file system is read-only
  Directory,     // a directory stands at the name
  Link,          // a symbolic link stands at the name, whether it leads anywhere or not
  NotPlainFile,  // a pipe, a device or a socket stands at the name
  Denied,        // a plain file that this process may not open for reading and writing
  OtherError,    // the system refused otherwise (errorText says why, asked at once)
};

// A lock held by this process alone until the object is destroyed (see
// Platform::tryLock).
class HeldLock {
 public:
  HeldLock() = default;
  virtual ~HeldLock() = default;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Opens `path` with the access, creation and sharing of `flags`. The last
  // component of the path, and any directory component that does not exist as
  // spelled, is matched without regard to case, as DOS names are; a created
  // file gets the name as spelled. A sharing mode other than None refuses, and
  // is refused by, the concurrent opens of any process that DOS would refuse:
  // deny read/write admits nobody, deny write admits readers only, deny read
  // admits writers only, and an open's own access must be admitted by every
  // open already holding the file. A refusal reports AccessDenied, as does a
  // permission error; a missing file (without create) reports NotFound.
  // A directory is not opened (AccessDenied). The open itself never waits on
  // a pipe or a device (a pipe without a writer, say); once open, the file's
  // reads and writes wait as usual, so callers that must not meet one check
  // File::isPlainFile.
  // Returns the open file, or null with `status` saying why.
  virtual std::unique_ptr<File> open(const std::string& path, const OpenFlags& flags,
                                     OpenStatus* status) = 0;

  // True when a file (or directory) of that path exists, matched without regard
  // to case. Opens nothing.
  virtual bool exists(const std::string& path) = 0;

  // Deletes a file; true on success.
  virtual bool remove(const std::string& path) = 0;

  // Renames `from` to `to`, replacing `to` when it exists; true on success.
  // `to` keeps the spelling given when no file of that name exists yet.
  virtual bool rename(const std::string& from, const std::string& to) = 0;

  // The file's last-write date and time in local time, with the seconds
  // rounded down to an even number, as the DOS file system keeps them; none
  // when the file cannot be found.
  virtual std::optional<DateTime> lastWriteTime(const std::string& path) = 0;

  // The file's last-write time in whole seconds since 00:00:00 UTC on
  // 1 January 1970, not rounded; none when the file cannot be found. This
  // default goes through lastWriteTime, to the even second; the platforms
  // ask the file system.
  virtual std::optional<int64_t> lastWriteSeconds(const std::string& path) {
    std::optional<DateTime> local = lastWriteTime(path);
    if (!local) return std::nullopt;
    return toEpochSeconds(*local);
  }

  // The absolute path of the file or directory that `path` (matched without
  // regard to case) leads to, with every symbolic link and every "." and
  // ".." resolved; empty when it cannot be found.
  virtual std::string canonicalPath(const std::string& path) = 0;

  // `path` as it stands on disk: each component that does not exist as
  // spelled is replaced by the entry of its directory that matches it
  // without regard to case; a component that matches nothing keeps its
  // spelling. A file created in the directory this gives lands beside the
  // files that the opens without regard to case find there, also through
  // an exclusive create, which takes its name as spelled. Looks the path up
  // on disk only when it does not stand there as spelled.
  virtual std::string pathOnDisk(const std::string& path) = 0;

  // The current directory, ending in a path separator.
  virtual std::string currentDirectory() = 0;

  // Whether this process may create and replace files in the directory
  // `path` (matched without regard to case), as far as permissions tell.
  virtual bool directoryWritable(const std::string& path) = 0;

  // Makes `path` the current directory (matched without regard to case);
  // true on success.
  virtual bool changeDirectory(const std::string& path) = 0;

  // The plain files of the directory part of `pattern` whose names match its
  // last component, with `*` and `?` wildcards and without regard to case.
  // Directories, and names beginning with a full stop, are left out. The names
  // are returned bare, as they stand on disk, in byte order; the list is taken
  // whole when the search starts, so deleting or renaming the files found
  // while working through it does not disturb it.
  virtual std::vector<std::string> findFiles(const std::string& pattern) = 0;

  // A name that findFilesNotingLinks gives: `mayBeLink` is false only when
  // the listing itself showed a plain file at the entry, so that the name
  // is no symbolic link and leads to no file of another directory.
  struct FoundFile {
    std::string name;
    bool mayBeLink = true;
  };

  // The names findFiles gives, in its order, each with what the listing told
  // of its entry; this saves a look at each entry for a caller that must
  // know where a name leads. This default knows nothing of the entries, so
  // every name may be a link.
  virtual std::vector<FoundFile> findFilesNotingLinks(const std::string& pattern) {
    std::vector<FoundFile> found;
    for (std::string& name : findFiles(pattern)) found.push_back({std::move(name), true});
    return found;
  }

  // Whether the entries of the directory `path` (matched without regard to
  // case) can be listed: Ok when they can; NotFound when no directory of
  // that name exists, a plain file of that name included; AccessDenied when
  // the system refuses to list it; OtherError when listing fails otherwise.
  // findFiles gives no names in all three failures alike; this tells them
  // from an empty directory.
  virtual OpenStatus directoryAccess(const std::string& path) = 0;

  // Takes the lock named by the file `path` (matched without regard to case,
  // created when missing) for this process alone, without waiting: any other
  // process's tryLock of the same file, on this machine or on another node
  // that shares the directory, gets null until the lock is released. The
  // lock is the file held open with no sharing at all (the deny-read/write
  // mode of open); destroying the object deletes the file and then lets go,
  // so a released lock leaves nothing behind. A process that dies lets go
  // as well; its file is left, and the next tryLock takes it over. A file
  // the call makes is open to reading and writing by its owner and group
  // (0660 on Linux, whatever the umask), so that the nodes of one board may
  // run as different users of one group. The lock is never held in a child
  // process, and never reached through a symbolic link. Null when no lock
  // was taken; `status`, when given, says why (LockStatus), and is Ok when
  // the lock was taken.
  virtual std::unique_ptr<HeldLock> tryLock(const std::string& path, LockStatus* status) = 0;

  // What tryLock would meet at the lock file `path` (matched without regard
  // to case), found without making, writing or holding anything: Missing
  // when nothing stands at the name; Ok for a plain file that this process
  // may open for reading and writing and that no process holds (left by one
  // that died); Held, or why no lock can be had there (Directory, Link,
  // NotPlainFile, Denied, OtherError). NoFileHere only for a file on a file
  // system where nothing can be written: whether a missing file could be
  // made is the directory's question (directoryWritable).
  virtual LockStatus probeLock(const std::string& path) = 0;

  // A temporary read/write file that vanishes when it is closed; null when
  // none can be made.
  virtual std::unique_ptr<File> openTemporary() = 0;

  // The local date and time now.
  virtual DateTime now() = 0;

  // Seconds since 00:00:00 UTC on 1 January 1970, now.
  virtual int64_t epochNow() = 0;

  // Converts a local date and time to seconds since 1970 and back; the
  // conversion normalises out-of-range fields (the 32nd of a month is the
  // first of the next) and fills in the weekday.
  virtual int64_t toEpochSeconds(const DateTime& local) = 0;
  virtual DateTime fromEpochSeconds(int64_t seconds) = 0;

  // Waits for the given number of milliseconds.
  virtual void delay(int milliseconds) = 0;

  // Writes text to standard output. Output may be buffered when standard
  // output is not a terminal; `flushOut` and `runChild` write it out. A write
  // that fails (a closed pipe, a full disk) loses its text and nothing else:
  // it never ends the process.
  virtual void writeOut(std::string_view text) = 0;
  virtual void flushOut() = 0;
  // True when writeOut holds its text back until a buffer fills (standard
  // output is not a terminal), so that a caller may gather many small writes
  // into one without anyone seeing a difference; false when each write
  // should go out as it is made, and for a platform that does not say.
  virtual bool outIsBuffered() { return false; }

  // Writes text to standard error at once, unbuffered, with the same
  // tolerance of failure as writeOut.
  virtual void writeErr(std::string_view text) = 0;

  // The value of an environment variable; none when it is not set.
  virtual std::optional<std::string> environmentValue(const std::string& name) = 0;

  // What `runChild` would start for `program` (see ChildPlan), looked up
  // without starting anything.
  virtual ChildPlan planChild(const std::string& program) = 0;

  // Runs `program` as `planChild` finds it, with the argument vector `args`
  // (argument 0 included; a runner or the shell gets the program's path and
  // args[1..] after its own words), the environment unchanged and the
  // signal handling the process itself was started with (what the platform
  // changed for itself, as PosixPlatform::guardStandardStreams does, is put
  // back); waits for it and returns its exit code: 128 + the signal number
  // when a signal ended it, 255 when it cannot be found or started. Then
  // `failure`, when given, says why (it is left with StartFailure::None when
  // the child ran). `started`, when given, is called once the child (or its
  // runner) has been started, before the wait for it.
  virtual int runChild(const std::string& program, const std::vector<std::string>& args,
                       ChildFailure* failure, const std::function<void()>& started = {}) = 0;

  // The system's reason for the latest call of this thread that failed, as
  // a sysop reads it ("No space left on device"), asked right after the
  // failure; empty when the platform cannot tell.
  virtual std::string errorText() { return {}; }
};

}  // namespace tarvelin::platform
