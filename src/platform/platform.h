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

struct OpenFlags {
  Access access = Access::ReadOnly;
  bool create = false;    // create the file when it is missing
  bool truncate = false;  // empty it on open
  bool append = false;    // every write goes to the end of the file
  Sharing sharing = Sharing::None;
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

  // The current directory, ending in a path separator.
  virtual std::string currentDirectory() = 0;

  // The plain files of the directory part of `pattern` whose names match its
  // last component, with `*` and `?` wildcards and without regard to case.
  // Directories, and names beginning with a full stop, are left out. The names
  // are returned bare, as they stand on disk, in byte order; the list is taken
  // whole when the search starts, so deleting or renaming the files found
  // while working through it does not disturb it.
  virtual std::vector<std::string> findFiles(const std::string& pattern) = 0;

  // Whether the entries of the directory `path` (matched without regard to
  // case) can be listed: Ok when they can; NotFound when no directory of
  // that name exists, a plain file of that name included; AccessDenied when
  // the system refuses to list it; OtherError when listing fails otherwise.
  // findFiles gives no names in all three failures alike; this tells them
  // from an empty directory.
  virtual OpenStatus directoryAccess(const std::string& path) = 0;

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
  // output is not a terminal; `flushOut` and `runChild` write it out.
  virtual void writeOut(std::string_view text) = 0;
  virtual void flushOut() = 0;

  // Runs `program`, looked for in the current directory (name matched without
  // regard to case, executable files only) and then in each directory of
  // PATH, with the argument vector `args` (argument 0 included), waits for it
  // and returns its exit code: 128 + the signal number when a signal ended it,
  // 255 when it cannot be found or started.
  virtual int runChild(const std::string& program, const std::vector<std::string>& args) = 0;

  // The system's reason for the latest call of this thread that failed, as
  // a sysop reads it ("No space left on device"), asked right after the
  // failure; empty when the platform cannot tell.
  virtual std::string errorText() { return {}; }
};

}  // namespace tarvelin::platform
