// The platform layer on Windows, on native calls: files opened with
// CreateFile and its share flags (the DOS sharing modes are the system's
// own there), searches with FindFirstFile, the processor started with
// CreateProcess. Tests derive from it as they do from PosixPlatform.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tarvelin::platform {

class WindowsPlatform : public Platform {
 public:
  WindowsPlatform();
  ~WindowsPlatform() override;

  std::unique_ptr<File> open(const std::string& path, const OpenFlags& flags,
                             OpenStatus* status) override;
  bool exists(const std::string& path) override;
  bool remove(const std::string& path) override;
  bool rename(const std::string& from, const std::string& to) override;
  std::optional<DateTime> lastWriteTime(const std::string& path) override;
  std::optional<int64_t> lastWriteSeconds(const std::string& path) override;
  std::string canonicalPath(const std::string& path) override;
  // The system matches every name without regard to case, creates
  // included: the path as spelled names the directory on disk.
  std::string pathOnDisk(const std::string& path) override { return path; }
  std::string currentDirectory() override;
  bool directoryWritable(const std::string& path) override;
  bool changeDirectory(const std::string& path) override;
  std::vector<std::string> findFiles(const std::string& pattern) override;
  OpenStatus directoryAccess(const std::string& path) override;
  std::unique_ptr<HeldLock> tryLock(const std::string& path, LockStatus* status) override;
  LockStatus probeLock(const std::string& path) override;
  std::unique_ptr<File> openTemporary() override;
  DateTime now() override;
  int64_t epochNow() override;
  int64_t toEpochSeconds(const DateTime& local) override;
  DateTime fromEpochSeconds(int64_t seconds) override;
  void delay(int milliseconds) override;
  void writeOut(std::string_view text) override;
  void flushOut() override;
  void writeErr(std::string_view text) override;
  std::optional<std::string> environmentValue(const std::string& name) override;
  ChildPlan planChild(const std::string& program) override;
  int runChild(const std::string& program, const std::vector<std::string>& args, ChildFailure* failure,
               const std::function<void()>& started = {}) override;
  std::string errorText() override;

  // The Windows side of PosixPlatform::guardStandardStreams, called by the
  // entry before anything is opened. A standard handle that the process was
  // started without (null, or one the system no longer knows) is replaced
  // by an inheritable handle on the NUL device, for the system's handle and
  // the C runtime's descriptor alike: what is written to it is dropped, the
  // processor started later inherits a valid handle in its place, and no
  // file the program opens can ever stand behind it. A write to a pipe
  // whose reader has gone fails on Windows without ending the process, so
  // nothing else needs changing, and the children inherit everything as it
  // was.
  static void guardStandardStreams();

  // The path as the wide calls take it: the bytes read in the ANSI code
  // page, '/' turned into '\', and a path of 248 characters or more made
  // absolute with the "\\?\" prefix, which lifts the 260-character limit.
  static std::wstring nativePath(const std::string& path);
  // The command line that hands `args` to a program's C runtime unchanged:
  // each argument quoted when it holds a space, a tab or a quote, with the
  // backslashes before a quote doubled.
  static std::string commandLine(const std::vector<std::string>& args);

 private:
  std::string outBuffer_;
  bool outIsConsole_ = false;
};

}  // namespace tarvelin::platform
