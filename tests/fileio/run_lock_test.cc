// The network's run lock on Linux: the lock file held alone (tryLock) and
// the bounded wait for it (takeRunLock). Each tryLock is an open of its own,
// so one process stands in for two nodes; a child process stands in for a
// run that dies holding the lock.
#include "fileio/run_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_platform.h"
#include "support/temp_host.h"

namespace tarvelin::fileio {
namespace {

using testing::TempHost;

// The waits go into a count instead of passing.
class CountedWaits : public platform::PosixPlatform {
 public:
  void delay(int milliseconds) override {
    ++delays;
    waited += milliseconds;
  }
  int delays = 0;
  long waited = 0;
};

TEST(RunLock, HeldByOneAtATimeAndGoneOnceReleased) {
  TempHost host;
  host.makeDir("NET");
  platform::PosixPlatform os;
  const std::string path = host.path("NET/TARVELIN.LCK");
  bool held = false;
  auto first = os.tryLock(path, &held);
  ASSERT_TRUE(first);
  EXPECT_TRUE(host.exists("NET/TARVELIN.LCK"));
  auto second = os.tryLock(host.path("NET/tarvelin.lck"), &held);  // any spelling
  EXPECT_FALSE(second);
  EXPECT_TRUE(held);
  first.reset();
  EXPECT_FALSE(host.exists("NET/TARVELIN.LCK"));
  second = os.tryLock(path, &held);
  EXPECT_TRUE(second);
}

TEST(RunLock, ARunThatDiedLeavesItsFileForTheNextToTakeOver) {
  TempHost host;
  host.makeDir("NET");
  const std::string path = host.path("NET/TARVELIN.LCK");
  pid_t pid = ::fork();
  if (pid == 0) {
    platform::PosixPlatform child;
    auto lock = child.tryLock(path, nullptr);
    ::_exit(lock ? 0 : 1);  // dies holding it: nothing is released in order
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(host.exists("NET/TARVELIN.LCK"));
  platform::PosixPlatform os;
  bool held = true;
  EXPECT_TRUE(os.tryLock(path, &held));
  EXPECT_FALSE(held);
}

TEST(RunLock, NeverThroughALink) {
  TempHost host;
  host.makeDir("NET");
  host.write("ELSEWHERE.DAT", "not a lock");
  ASSERT_EQ(::symlink(host.path("ELSEWHERE.DAT").c_str(), host.path("NET/TARVELIN.LCK").c_str()), 0);
  platform::PosixPlatform os;
  bool held = true;
  EXPECT_FALSE(os.tryLock(host.path("NET/TARVELIN.LCK"), &held));
  EXPECT_FALSE(held);
  EXPECT_EQ(host.read("ELSEWHERE.DAT"), "not a lock");
}

// The wait: tries every kRunLockRetryMs for kRunLockWaitMs while another
// holds the lock, then gives up; a free lock is taken at once, and a
// directory where no lock can be made answers at once.
TEST(RunLock, TheWaitIsBoundedAndOnlyForAHeldLock) {
  TempHost host;
  host.makeDir("NET");
  const std::string path = host.path("NET/TARVELIN.LCK");
  CountedWaits os;
  auto other = os.tryLock(path, nullptr);
  ASSERT_TRUE(other);
  RunLock waited = takeRunLock(os, path);
  EXPECT_EQ(waited.result, LockResult::TimedOut);
  EXPECT_FALSE(waited.lock);
  EXPECT_EQ(os.waited, kRunLockWaitMs);
  EXPECT_EQ(os.delays, kRunLockWaitMs / kRunLockRetryMs);

  other.reset();
  RunLock taken = takeRunLock(os, path);
  EXPECT_EQ(taken.result, LockResult::Taken);
  EXPECT_TRUE(taken.lock);
  EXPECT_EQ(os.delays, kRunLockWaitMs / kRunLockRetryMs);

  RunLock none = takeRunLock(os, host.path("NO-SUCH-DIRECTORY/TARVELIN.LCK"));
  EXPECT_EQ(none.result, LockResult::Unavailable);
  EXPECT_EQ(os.delays, kRunLockWaitMs / kRunLockRetryMs);
}

}  // namespace
}  // namespace tarvelin::fileio
