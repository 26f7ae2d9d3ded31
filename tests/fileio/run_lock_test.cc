// The network's run lock on Linux: the lock file held alone (tryLock), what
// stands at its name (tryLock's status and the probe's), and the bounded
// wait for it (takeRunLock). Each tryLock is an open of its own, so one
// process stands in for two nodes; a child process stands in for a run that
// dies holding the lock, and for a node of another user.
#include "common/defaults.h"
#include "fileio/run_lock.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_platform.h"
#include "support/temp_host.h"

namespace tarvelin::fileio {
namespace {

using platform::LockStatus;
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

// The uid and gid of an unprivileged user, for tests run as root.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Runs `body` in a child process as another user, when the suite runs as
// root, and gives its exit code; -1 when it cannot (not root).
int asOtherUser(const std::function<int()>& body) {
  if (::geteuid() != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0) ::_exit(120);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status);
}

TEST(RunLock, HeldByOneAtATimeAndGoneOnceReleased) {
  TempHost host;
  host.makeDir("NET");
  platform::PosixPlatform os;
  const std::string path = host.path("NET/TARVELIN.LCK");
  LockStatus status = LockStatus::OtherError;
  auto first = os.tryLock(path, &status);
  ASSERT_TRUE(first);
  EXPECT_EQ(status, LockStatus::Ok);
  EXPECT_TRUE(host.exists("NET/TARVELIN.LCK"));
  EXPECT_EQ(os.probeLock(path), LockStatus::Held);
  auto second = os.tryLock(host.path("NET/tarvelin.lck"), &status);  // any spelling
  EXPECT_FALSE(second);
  EXPECT_EQ(status, LockStatus::Held);
  first.reset();
  EXPECT_FALSE(host.exists("NET/TARVELIN.LCK"));
  EXPECT_EQ(os.probeLock(path), LockStatus::Missing);
  second = os.tryLock(path, &status);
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
  EXPECT_EQ(os.probeLock(path), LockStatus::Ok);
  LockStatus taken = LockStatus::OtherError;
  EXPECT_TRUE(os.tryLock(path, &taken));
  EXPECT_EQ(taken, LockStatus::Ok);
}

// A lock made under any umask is open to reading and writing by its owner
// and its group, and to nobody else: the nodes of a board may run as
// different users of one group.
TEST(RunLock, AMadeLockIsOpenToTheGroupWhateverTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    TempHost host;
    host.makeDir("NET");
    platform::PosixPlatform os;
    mode_t before = ::umask(mask);
    auto lock = os.tryLock(host.path("NET/TARVELIN.LCK"), nullptr);
    ::umask(before);
    ASSERT_TRUE(lock);
    struct stat st {};
    ASSERT_EQ(::stat(host.path("NET/TARVELIN.LCK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
  }
}

// What stands at the lock's name, as tryLock and the probe see it. Nothing
// that cannot serve is taken, changed or followed.
struct StandingCase {
  const char* name;
  std::function<void(TempHost&)> plant;
  LockStatus tried;   // tryLock's status
  LockStatus probed;  // probeLock's answer before the try
  const char* lock = "NET/TARVELIN.LCK";
};

void PrintTo(const StandingCase& c, std::ostream* os) { *os << c.name; }

class LockName : public ::testing::TestWithParam<StandingCase> {};

TEST_P(LockName, IsTakenOnlyWhenAPlainFileCanServe) {
  const StandingCase& c = GetParam();
  TempHost host;
  host.makeDir("NET");
  host.write("ELSEWHERE.DAT", "not a lock");
  c.plant(host);
  platform::PosixPlatform os;
  const std::string path = host.path(c.lock);
  struct stat before {};
  const bool stood = ::lstat(path.c_str(), &before) == 0;
  EXPECT_EQ(os.probeLock(path), c.probed);
  LockStatus status = LockStatus::Ok;
  auto lock = os.tryLock(path, &status);
  EXPECT_EQ(status, c.tried);
  EXPECT_EQ(lock != nullptr, c.tried == LockStatus::Ok);
  if (!lock && stood) {
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  EXPECT_EQ(host.read("ELSEWHERE.DAT"), "not a lock");
  EXPECT_FALSE(host.exists("NOWHERE.DAT"));
}

INSTANTIATE_TEST_SUITE_P(
    Standing, LockName,
    ::testing::Values(
        StandingCase{"Nothing", [](TempHost&) {}, LockStatus::Ok, LockStatus::Missing},
        StandingCase{"LeftByARunThatDied", [](TempHost& h) { h.write("NET/TARVELIN.LCK", ""); }, LockStatus::Ok,
                     LockStatus::Ok},
        StandingCase{"Directory", [](TempHost& h) { h.makeDir("NET/TARVELIN.LCK"); }, LockStatus::Directory,
                     LockStatus::Directory},
        StandingCase{"DirectoryInAnotherSpelling", [](TempHost& h) { h.makeDir("NET/tarvelin.lck"); },
                     LockStatus::Directory, LockStatus::Directory},
        StandingCase{"LiveLink",
                     [](TempHost& h) {
                       ASSERT_EQ(::symlink(h.path("ELSEWHERE.DAT").c_str(), h.path("NET/TARVELIN.LCK").c_str()), 0);
                     },
                     LockStatus::Link, LockStatus::Link},
        StandingCase{"DanglingLink",
                     [](TempHost& h) {
                       ASSERT_EQ(::symlink(h.path("NOWHERE.DAT").c_str(), h.path("NET/TARVELIN.LCK").c_str()), 0);
                     },
                     LockStatus::Link, LockStatus::Link},
        StandingCase{"Fifo",
                     [](TempHost& h) { ASSERT_EQ(::mkfifo(h.path("NET/TARVELIN.LCK").c_str(), 0666), 0); },
                     LockStatus::NotPlainFile, LockStatus::NotPlainFile},
        StandingCase{"MissingDirectory", [](TempHost&) {}, LockStatus::NoFileHere, LockStatus::Missing,
                     "NO-SUCH-DIRECTORY/TARVELIN.LCK"}),
    [](const ::testing::TestParamInfo<StandingCase>& p) { return std::string(p.param.name); });

// A plain file that this user may not open for writing: another user's,
// made with a umask that took the group's writing away. (Run as root, the
// file is root's and the look is taken as another user.)
TEST(RunLock, AFileThisUserMayNotWriteIsDenied) {
  TempHost host;
  host.makeDir("NET");
  const std::string path = host.path("NET/TARVELIN.LCK");
  host.write("NET/TARVELIN.LCK", "");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  auto look = [&]() {
    platform::PosixPlatform os;
    LockStatus tried = LockStatus::Ok;
    auto lock = os.tryLock(path, &tried);
    return (lock ? 100 : 0) + static_cast<int>(tried) * 10 + static_cast<int>(os.probeLock(path));
  };
  const int expected = static_cast<int>(LockStatus::Denied) * 11;
  if (::geteuid() == 0) {
    // The other user must reach the file: the temporary directory above
    // the host is opened to everyone (the host's own are 0755).
    ASSERT_EQ(::chmod(host.path("..").c_str(), 0755), 0);
    EXPECT_EQ(asOtherUser(look), expected);
  } else {
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(look(), expected);
  }
  EXPECT_EQ(host.read("NET/TARVELIN.LCK"), "");
}

// The wait: tries every kRunLockRetryMs for `waitMs` while another holds
// the lock, then gives up; a free lock is taken at once, a directory where
// no lock can be made answers at once, and so does a name that cannot
// serve.
TEST(RunLock, TheWaitIsBoundedAndOnlyForAHeldLock) {
  TempHost host;
  host.makeDir("NET");
  const std::string path = host.path("NET/TARVELIN.LCK");
  CountedWaits os;
  const int waitMs = tarvelin::kDefaultRunLockWaitSeconds * 1000;
  auto other = os.tryLock(path, nullptr);
  ASSERT_TRUE(other);
  RunLock waited = takeRunLock(os, path, waitMs);
  EXPECT_EQ(waited.result, LockResult::TimedOut);
  EXPECT_FALSE(waited.lock);
  EXPECT_EQ(os.waited, waitMs);
  EXPECT_EQ(os.delays, waitMs / kRunLockRetryMs);

  os.delays = 0;
  RunLock shorter = takeRunLock(os, path, 2000);
  EXPECT_EQ(shorter.result, LockResult::TimedOut);
  EXPECT_EQ(os.delays, 2000 / kRunLockRetryMs);

  os.delays = 0;
  other.reset();
  RunLock taken = takeRunLock(os, path, waitMs);
  EXPECT_EQ(taken.result, LockResult::Taken);
  EXPECT_TRUE(taken.lock);
  taken.lock.reset();

  RunLock none = takeRunLock(os, host.path("NO-SUCH-DIRECTORY/TARVELIN.LCK"), waitMs);
  EXPECT_EQ(none.result, LockResult::NoFileHere);

  host.makeDir("NET/TARVELIN.LCK");
  RunLock directory = takeRunLock(os, path, waitMs);
  EXPECT_EQ(directory.result, LockResult::Unusable);
  EXPECT_EQ(directory.status, LockStatus::Directory);
  EXPECT_FALSE(directory.lock);
  EXPECT_EQ(os.delays, 0);
}

// Answers a scripted status for each try (Ok takes the real lock).
class ScriptedTries : public CountedWaits {
 public:
  std::unique_ptr<platform::HeldLock> tryLock(const std::string& path, LockStatus* status) override {
    LockStatus next = script.empty() ? LockStatus::Ok : script.front();
    if (!script.empty()) script.pop_front();
    if (next == LockStatus::Ok) return CountedWaits::tryLock(path, status);
    *status = next;
    return nullptr;
  }
  std::deque<LockStatus> script;
};

// A file this user may not open is tried a few times: a lock that a node
// of another user has only just made is open to the group a moment later.
// Denied on every try, it cannot serve.
TEST(RunLock, ADeniedFileIsTriedAFewTimesThenCannotServe) {
  TempHost host;
  host.makeDir("NET");
  const std::string path = host.path("NET/TARVELIN.LCK");
  ScriptedTries os;
  os.script.assign(kRunLockDeniedTries - 1, LockStatus::Denied);
  RunLock soon = takeRunLock(os, path, 30000);
  EXPECT_EQ(soon.result, LockResult::Taken);
  EXPECT_EQ(os.delays, kRunLockDeniedTries - 1);
  soon.lock.reset();

  os.delays = 0;
  os.script.assign(kRunLockDeniedTries + 5, LockStatus::Denied);
  RunLock never = takeRunLock(os, path, 30000);
  EXPECT_EQ(never.result, LockResult::Unusable);
  EXPECT_EQ(never.status, LockStatus::Denied);
  EXPECT_EQ(os.delays, kRunLockDeniedTries - 1);

  // Held, then denied: each try of a held lock waits as always.
  os.delays = 0;
  os.script = {LockStatus::Held, LockStatus::Held, LockStatus::Denied, LockStatus::Held, LockStatus::Ok};
  RunLock mixed = takeRunLock(os, path, 30000);
  EXPECT_EQ(mixed.result, LockResult::Taken);
  EXPECT_EQ(os.delays, 4);
}

}  // namespace
}  // namespace tarvelin::fileio
