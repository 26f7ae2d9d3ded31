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
  std::string currentDirectory() override;
  std::vector<std::string> findFiles(const std::string& pattern) override;
  OpenStatus directoryAccess(const std::string& path) override;
  std::unique_ptr<File> openTemporary() override;
  DateTime now() override;
  int64_t epochNow() override;
  int64_t toEpochSeconds(const DateTime& local) override;
  DateTime fromEpochSeconds(int64_t seconds) override;
  void delay(int milliseconds) override;
  void writeOut(std::string_view text) override;
  void flushOut() override;
  int runChild(const std::string& program, const std::vector<std::string>& args) override;
  std::string errorText() override;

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
