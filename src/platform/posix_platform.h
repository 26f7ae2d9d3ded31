// The platform layer on Linux. Tests derive from it to swap single
// operations (the clock, the delay, an open) and keep the rest real.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace tarvelin::platform {

class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;

  std::unique_ptr<File> open(const std::string& path, const OpenFlags& flags,
                             OpenStatus* status) override;
  bool exists(const std::string& path) override;
  bool remove(const std::string& path) override;
  std::string errorText() override;
  bool rename(const std::string& from, const std::string& to) override;
  std::optional<DateTime> lastWriteTime(const std::string& path) override;
  std::optional<int64_t> lastWriteSeconds(const std::string& path) override;
  std::string canonicalPath(const std::string& path) override;
  std::string pathOnDisk(const std::string& path) override { return resolvePath(path); }
  std::string currentDirectory() override;
  bool changeDirectory(const std::string& path) override;
  bool directoryWritable(const std::string& path) override;
  std::vector<std::string> findFiles(const std::string& pattern) override;
  std::vector<FoundFile> findFilesNotingLinks(const std::string& pattern) override;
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
  bool outIsBuffered() override { return !outIsTerminal_; }
  void writeErr(std::string_view text) override;
  std::optional<std::string> environmentValue(const std::string& name) override;
  ChildPlan planChild(const std::string& program) override;
  int runChild(const std::string& program, const std::vector<std::string>& args, ChildFailure* failure,
               const std::function<void()>& started = {}) override;

  // Makes a closed standard output harmless, before anything is opened: a
  // write to a pipe whose reader has gone fails with an error instead of
  // ending the process (SIGPIPE ignored), and so does a write past the file
  // size limit (SIGXFSZ ignored: the write fails as on a full disk);
  // children are started with both signals at the disposition the process
  // had before. A standard input, output or error that is not open at all
  // is opened on /dev/null, so that no file the program opens takes its
  // number and receives its text.
  static void guardStandardStreams();

  // The path as it stands on disk: each component that does not exist as
  // spelled is replaced by the entry of its directory that matches it without
  // regard to case; components that match nothing keep their spelling.
  static std::string resolvePath(const std::string& path);
  // Whether `name` matches the DOS wildcard `pattern` (`*`, `?`), without
  // regard to case.
  static bool matchesWildcard(const std::string& pattern, const std::string& name);

 private:
  // Standard output's buffer, taken once: its bytes are copied in without
  // a string's checks, since every line of the packet walk passes here.
  std::unique_ptr<char[]> outBuffer_;
  size_t outUsed_ = 0;
  bool outIsTerminal_ = false;
};

}  // namespace tarvelin::platform
