// A real platform with the console captured, the clock fixed and the waits
// counted instead of slept, for tests that run the program's logic in-process.
#pragma once

#include <string>
#include <unistd.h>

#include "platform/posix_platform.h"

namespace tarvelin::testing {

class FakePlatform : public platform::PosixPlatform {
 public:
  void writeOut(std::string_view text) override { out.append(text); }
  void flushOut() override {}
  void writeErr(std::string_view text) override { err.append(text); }
  void delay(int) override { ++delays; }
  platform::DateTime now() override { return fromEpochSeconds(clock); }
  int64_t epochNow() override { return clock; }

  std::string out;
  std::string err;
  int delays = 0;
  int64_t clock = 1798000000;  // Dec 22 2026, about
};

// Runs a test body in a directory and goes back afterwards.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) old_ = buf;
    if (::chdir(dir.c_str()) != 0) old_.clear();
  }
  ~InDirectory() {
    if (!old_.empty()) (void)!::chdir(old_.c_str());
  }

 private:
  std::string old_;
};

}  // namespace tarvelin::testing
