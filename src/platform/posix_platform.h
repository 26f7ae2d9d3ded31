// The platform layer on Linux. Tests derive from it to swap single
// operations (the clock, the delay, an open) and keep the rest real.
#pragma once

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

  // The path as it stands on disk: each component that does not exist as
  // spelled is replaced by the entry of its directory that matches it without
  // regard to case; components that match nothing keep their spelling.
  static std::string resolvePath(const std::string& path);
  // Whether `name` matches the DOS wildcard `pattern` (`*`, `?`), without
  // regard to case.
  static bool matchesWildcard(const std::string& pattern, const std::string& name);

 private:
  std::string outBuffer_;
  bool outIsTerminal_ = false;
};

}  // namespace tarvelin::platform
