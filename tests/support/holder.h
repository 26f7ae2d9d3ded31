// Another node of the host system: a child process that opens a file with
// an access and a DOS sharing mode and holds it open. The constructor
// returns once the open was made (`held` says whether it succeeded); the
// file is held for `holdMs` milliseconds or until the object goes, which
// kills the child.
#pragma once

#include <csignal>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_platform.h"

namespace tarvelin::testing {

class Holder {
 public:
  Holder(const std::string& path, platform::Access access, platform::Sharing sharing,
         int holdMs = 600000) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(fds[0]);
      platform::PosixPlatform os;
      platform::OpenStatus status;
      auto f = os.open(path, {access, false, false, false, sharing}, &status);
      char ok = f ? 'y' : 'n';
      (void)!::write(fds[1], &ok, 1);
      ::usleep(static_cast<useconds_t>(holdMs) * 1000);
      ::_exit(0);
    }
    ::close(fds[1]);
    char ok = 0;
    (void)!::read(fds[0], &ok, 1);
    ::close(fds[0]);
    held = ok == 'y';
  }
  ~Holder() { release(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // Lets the file go now.
  void release() {
    if (pid_ <= 0) return;
    int status;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool held = false;

 private:
  pid_t pid_ = -1;
};

}  // namespace tarvelin::testing
