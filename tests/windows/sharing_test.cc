// The sharing-mode matrix against a second Windows process: this process
// holds a file open with each access and sharing mode in turn, and
// share_probe.exe tries every open on it. What is admitted follows the DOS
// rule, written out here on its own: an open is admitted when the modes of
// both opens admit the other's access.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows_platform.h"
#include "windows_host.h"

namespace tarvelin::testing {
namespace {

using platform::Access;
using platform::Sharing;

const Sharing kSharings[] = {Sharing::None, Sharing::DenyReadWrite, Sharing::DenyWrite, Sharing::DenyRead};
const Access kAccesses[] = {Access::ReadOnly, Access::WriteOnly, Access::ReadWrite};

bool admits(Sharing mode, Access access) {
  switch (mode) {
    case Sharing::None: return true;
    case Sharing::DenyReadWrite: return false;
    case Sharing::DenyWrite: return access == Access::ReadOnly;
    case Sharing::DenyRead: return access == Access::WriteOnly;
  }
  return false;
}

TEST(WindowsSharing, MatrixAgainstASecondProcess) {
  TempDir dir;
  dir.write("P1.NET", "packet");
  platform::WindowsPlatform os;
  for (Sharing held : kSharings) {
    for (Access heldAccess : kAccesses) {
      platform::OpenStatus status;
      auto file = os.open(dir.path("P1.NET"), {heldAccess, false, false, false, held}, &status);
      ASSERT_TRUE(file) << static_cast<int>(held) << "/" << static_cast<int>(heldAccess);
      std::string expected;
      for (Sharing asked : kSharings)
        for (Access askedAccess : kAccesses)
          expected += admits(held, askedAccess) && admits(asked, heldAccess) ? 'O' : 'D';
      ProgramRun probe = runProgram(builtProgram("share_probe.exe"), {dir.path("p1.net")}, dir.root());
      EXPECT_EQ(probe.out, expected + "\n") << "held with sharing " << static_cast<int>(held) << ", access "
                                             << static_cast<int>(heldAccess);
      EXPECT_EQ(probe.exitCode, 0);
    }
  }
}

TEST(WindowsSharing, ReleasedWithTheClose) {
  TempDir dir;
  dir.write("P1.NET", "packet");
  platform::WindowsPlatform os;
  platform::OpenStatus status;
  auto file = os.open(dir.path("P1.NET"), {Access::ReadWrite, false, false, false, Sharing::DenyReadWrite}, &status);
  ASSERT_TRUE(file);
  EXPECT_EQ(runProgram(builtProgram("share_probe.exe"), {dir.path("P1.NET")}, dir.root()).out, "DDDDDDDDDDDD\n");
  EXPECT_TRUE(file->close());
  EXPECT_EQ(runProgram(builtProgram("share_probe.exe"), {dir.path("P1.NET")}, dir.root()).out, "OOOOOOOOOOOO\n");
}

TEST(WindowsSharing, RefusedOpenForWritingDoesNotEmptyTheFile) {
  TempDir dir;
  dir.write("TABLE.DAT", "keep me");
  platform::WindowsPlatform os;
  platform::OpenStatus status;
  auto holder = os.open(dir.path("TABLE.DAT"), {Access::ReadOnly, false, false, false, Sharing::DenyWrite}, &status);
  ASSERT_TRUE(holder);
  auto refused = os.open(dir.path("TABLE.DAT"), {Access::WriteOnly, true, true, false, Sharing::DenyReadWrite}, &status);
  EXPECT_FALSE(refused);
  EXPECT_EQ(status, platform::OpenStatus::AccessDenied);
  holder.reset();
  EXPECT_EQ(dir.read("TABLE.DAT"), "keep me");
}

// The run lock between two processes: refused while this one holds it,
// taken over from a holder that died (its file left behind), and gone from
// the directory whenever nobody holds it.
TEST(WindowsSharing, RunLockHoldsAgainstASecondProcess) {
  TempDir dir;
  dir.makeDir("NET");
  platform::WindowsPlatform os;
  auto probe = [&](const std::string& rel) {
    return runProgram(builtProgram("share_probe.exe"), {"lock", dir.path(rel)}, dir.root()).out;
  };
  platform::LockStatus status = platform::LockStatus::OtherError;
  auto lock = os.tryLock(dir.path("NET\\TARVELIN.LCK"), &status);
  ASSERT_TRUE(lock);
  EXPECT_EQ(status, platform::LockStatus::Ok);
  EXPECT_EQ(probe("net\\tarvelin.lck"), "H\n");
  EXPECT_EQ(os.probeLock(dir.path("NET\\TARVELIN.LCK")), platform::LockStatus::Held);
  EXPECT_FALSE(os.tryLock(dir.path("NET\\TARVELIN.LCK"), &status));
  EXPECT_EQ(status, platform::LockStatus::Held);
  lock.reset();
  EXPECT_EQ(dir.read("NET\\TARVELIN.LCK"), "<missing>");
  EXPECT_EQ(os.probeLock(dir.path("NET\\TARVELIN.LCK")), platform::LockStatus::Missing);
  EXPECT_EQ(probe("NET\\TARVELIN.LCK"), "T\n");
  EXPECT_EQ(dir.read("NET\\TARVELIN.LCK"), "<missing>");
  dir.write("NET\\TARVELIN.LCK", "");  // left by a holder that died
  EXPECT_EQ(os.probeLock(dir.path("NET\\TARVELIN.LCK")), platform::LockStatus::Ok);
  EXPECT_EQ(probe("NET\\TARVELIN.LCK"), "T\n");
  EXPECT_EQ(dir.read("NET\\TARVELIN.LCK"), "<missing>");
  // A directory at the name cannot serve; a missing directory can hold no
  // file at all.
  dir.makeDir("NET\\DIR.LCK");
  EXPECT_EQ(probe("NET\\DIR.LCK"), "U\n");
  EXPECT_EQ(os.probeLock(dir.path("NET\\DIR.LCK")), platform::LockStatus::Directory);
  EXPECT_EQ(probe("MISSING\\TARVELIN.LCK"), "N\n");
}

}  // namespace
}  // namespace tarvelin::testing
