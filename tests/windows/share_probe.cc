// The second process of the sharing-mode matrix: `share_probe PATH` opens
// PATH once with every access and sharing mode, in the order of
// sharing_test.cc's table, and prints one letter per open: O admitted, D
// access denied, N not found, E another error. Each open is closed before
// the next. `share_probe lock PATH` tries Platform::tryLock on PATH and
// prints T (taken, and let go as the probe ends), H (another process holds
// it), N (no file can be made there) or U (what stands there cannot serve
// as a lock).
#include <cstdio>
#include <string>

#include "platform/windows_platform.h"

using namespace tarvelin::platform;

int main(int argc, char** argv) {
  WindowsPlatform os;
  if (argc == 3 && std::string(argv[1]) == "lock") {
    LockStatus status = LockStatus::OtherError;
    auto lock = os.tryLock(argv[2], &status);
    os.writeOut(lock                                ? "T\n"
                : status == LockStatus::Held       ? "H\n"
                : status == LockStatus::NoFileHere ? "N\n"
                                                   : "U\n");
    return 0;
  }
  if (argc != 2) return 2;
  std::string letters;
  for (Sharing s : {Sharing::None, Sharing::DenyReadWrite, Sharing::DenyWrite, Sharing::DenyRead}) {
    for (Access a : {Access::ReadOnly, Access::WriteOnly, Access::ReadWrite}) {
      OpenStatus status = OpenStatus::OtherError;
      auto f = os.open(argv[1], {a, false, false, false, s}, &status);
      letters += status == OpenStatus::Ok ? 'O' : status == OpenStatus::AccessDenied ? 'D'
                 : status == OpenStatus::NotFound ? 'N' : 'E';
    }
  }
  os.writeOut(letters + "\n");
  return 0;
}
