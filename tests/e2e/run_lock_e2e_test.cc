// The network's run lock end to end. A run meters only while it holds the
// lock: something at the lock's name that no run can hold makes it hand the
// mail on unmetered, with one line that names the file and the remedy, and
// `check` says the same. The lock spans the hand-off: the processor runs
// under it (without holding it itself), so a second run waits until the
// processor has taken the files the first run metered, and every post is
// counted once. How long a run waits is KOVA.INI's LOCK_WAIT.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_platform.h"
#include "support/packet_builder.h"
#include "support/temp_host.h"
#include "support/traffic_builder.h"

namespace tarvelin::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kFakeTimeLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
const std::string kBanner = "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n";
constexpr uint32_t kOtherUser = 65534;  // nobody, nogroup
constexpr uint32_t kOtherGroup = 65534;

std::vector<std::string> at(const std::string& when) {
  // The sanitizer build would refuse a preloaded library ahead of its own.
  return {std::string("LD_PRELOAD=") + kFakeTimeLib, "FAKETIME=@" + when, "FAKETIME_DONT_FAKE_MONOTONIC=1",
          "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
}

void executable(const TempHost& host, const std::string& rel, const std::string& text) {
  host.write(rel, text);
  ::chmod(host.path(rel).c_str(), 0755);
}

// A host with logging on and one pending file of three posts (a local one,
// a type-26 one and one through a direct neighbour) and two network updates,
// the second of which a metering run turns into a deleted packet.
void layOut(TempHost& host) {
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=7\r\n");
  host.write("NET/BBSDATA.NET", systemRecord(4, 4, 1) + systemRecord(9, 4, 2));
  host.write("NET/CALLOUT.NET", "@4\r\n");
}

std::string pendingFile() {
  const std::string twenty = packet(mailPacket(20, 0));
  return packet(Pk{0, 0, 9, 0, 3, 12, {1, 9}, std::string(100, 'a'), 820000000, 0, {}, {}}) + twenty +
         packet(Pk{4, 0, 9, 0, 26, 0, {}, std::string("GENERAL\0", 8) + std::string(42, 'b'), 820000000, 0, {}, {}}) +
         twenty + packet(Pk{0, 0, 9, 0, 5, 3, {4}, std::string(2000, 'c'), 820000000, 0, {}, {}});
}

// The day's tables after the pending file was counted once.
const std::string kSubTypesOnce = subRec("12", 1, 1) + subRec("3", 2, 1) + subRec("GENERAL", 2, 1);
const std::string kSystemsOnce = sysRec(1, 1, 100, 0, 0) + sysRec(4, 1, 2000, 1, 100);

// What stands at the lock's name, the words that say what it is, and the
// remedy that follows them.
struct BadLockCase {
  const char* name;
  std::function<void(TempHost&)> plant;
  std::string what;
  std::string remedy = "remove it";
  bool otherUser = false;  // the file is another user's, and the runs are this user's
};

void PrintTo(const BadLockCase& c, std::ostream* os) { *os << c.name; }

class BadLock : public ::testing::TestWithParam<BadLockCase> {};

TEST_P(BadLock, HandsOffWithoutMeteringAndCheckSaysSo) {
  const BadLockCase& c = GetParam();
  if (c.otherUser && ::geteuid() != 0)
    GTEST_SKIP() << "a lock file of another user needs root to make; the created lock's mode is "
                    "checked by LockSpansTheHandOff and RunLock.AMadeLockIsOpenToTheGroupWhateverTheUmask";
  TempHost host;
  layOut(host);
  host.write("../ELSEWHERE.DAT", "not a lock");
  const std::string pending = pendingFile();
  host.write("NET/P1.NET", pending);
  if (c.otherUser) {
    // The nodes run as different users: this run's user is another than
    // the one whose node made the lock (root here) under umask 022.
    host.giveTo(kOtherUser, kOtherGroup);
    host.runAs(kOtherUser, kOtherGroup);
  }
  c.plant(host);
  struct stat planted {};
  ASSERT_EQ(::lstat(host.path("NET/TARVELIN.LCK").c_str(), &planted), 0);
  const std::string kova = host.read("KOVA.INI");

  RunResult r = host.run({".0"});
  const std::string problem = "NET/TARVELIN.LCK cannot serve as the network's run lock (" + c.what + "): " + c.remedy;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tarvelin: " + problem + "; handing off without metering\n");
  // Nothing metered: no table, no packet changed, the lock's name as it was.
  EXPECT_EQ(host.list("NET"), (std::vector<std::string>{"BBSDATA.NET", "CALLOUT.NET", "P1.NET", "TARVELIN.LCK"}));
  EXPECT_EQ(host.read("NET/P1.NET"), pending);
  EXPECT_EQ(host.read("KOVA.INI"), kova);
  struct stat after {};
  ASSERT_EQ(::lstat(host.path("NET/TARVELIN.LCK").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, planted.st_mode);
  EXPECT_EQ(after.st_ino, planted.st_ino);
  EXPECT_EQ(host.read("../ELSEWHERE.DAT"), "not a lock");
  EXPECT_FALSE(fs::exists(fs::symlink_status(host.path("../NOWHERE.DAT"))));

  RunResult checked = host.run({"check", host.root(), ".0"}, {}, false, TARVELIN_STATS_BINARY);
  EXPECT_EQ(checked.exitCode, 10) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("TARVELIN.LCK: cannot serve as the run lock; the run hands off without metering\n"),
            std::string::npos)
      << checked.out;
  EXPECT_EQ(checked.err, "tarvelin-stats: check: " + problem + "; a run hands off without metering\n");
  EXPECT_EQ(host.list("NET"), (std::vector<std::string>{"BBSDATA.NET", "CALLOUT.NET", "P1.NET", "TARVELIN.LCK"}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadLock,
    ::testing::Values(
        BadLockCase{"Directory", [](TempHost& h) { h.makeDir("NET/TARVELIN.LCK"); }, "a directory"},
        BadLockCase{"LiveLink",
                    [](TempHost& h) { fs::create_symlink(h.path("../ELSEWHERE.DAT"), h.path("NET/TARVELIN.LCK")); },
                    "a symbolic link"},
        BadLockCase{"DanglingLink",
                    [](TempHost& h) { fs::create_symlink(h.path("../NOWHERE.DAT"), h.path("NET/TARVELIN.LCK")); },
                    "a symbolic link"},
        BadLockCase{"Fifo", [](TempHost& h) { ASSERT_EQ(::mkfifo(h.path("NET/TARVELIN.LCK").c_str(), 0666), 0); },
                    "a pipe, a device or a socket, not a plain file"},
        BadLockCase{"FileOfAnotherUser",
                    [](TempHost& h) {
                      h.write("NET/TARVELIN.LCK", "");
                      ASSERT_EQ(::lchown(h.path("NET/TARVELIN.LCK").c_str(), 0, 0), 0);
                      ASSERT_EQ(::chmod(h.path("NET/TARVELIN.LCK").c_str(), 0644), 0);
                    },
                    "a file this user may not open for reading and writing",
                    "let the nodes' group write it (chmod 660 NET/TARVELIN.LCK) or remove it", true}),
    [](const ::testing::TestParamInfo<BadLockCase>& p) { return std::string(p.param.name); });

// The processor runs while the run holds the lock: the lock file stands,
// open to the nodes' group whatever the umask, and the processor holds no
// descriptor of it. The lock is gone once the run has ended.
TEST(RunLockE2E, LockSpansTheHandOff) {
  TempHost host;
  layOut(host);
  host.write("NET/P1.NET", pendingFile());
  executable(host, "NETWRK1.EXE",
             "#!/bin/sh\n"
             "echo \"$*\" >> NETWRK1.ARGS\n"
             "if [ -e NET/TARVELIN.LCK ]; then stat -c %a NET/TARVELIN.LCK; else echo none; fi > NETWRK1.LCK\n"
             "ls -l /proc/$$/fd | grep -c TARVELIN.LCK >> NETWRK1.LCK\n"
             "exit 3\n");
  const mode_t before = ::umask(022);
  RunResult r = host.run({".0"});
  ::umask(before);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(kBanner + "  Analyzing P1.NET\n", 0), 0u) << r.out;
  EXPECT_EQ(host.read("NETWRK1.LCK"), "660\n0\n");
  EXPECT_FALSE(host.exists("NET/TARVELIN.LCK"));
}

// Two runs of one network started together, and a processor that takes the
// pending files away half a second after it starts, as a real one does once
// it has tossed them: the second run waits for the first one's processor,
// finds nothing left to meter, and every post is counted once.
TEST(RunLockE2E, EveryPostCountedOnceWhileTheProcessorTakesTheFiles) {
  if (::access(kFakeTimeLib, R_OK) != 0) GTEST_SKIP() << "faketime is not installed";
  TempHost host;
  layOut(host);
  executable(host, "NETWRK1.EXE",
             "#!/bin/sh\n"
             "echo \"$*\" >> NETWRK1.ARGS\n"
             "sleep 0.5\n"
             "rm -f NET/P*.NET\n"
             "exit 0\n");
  const auto day = at("2026-03-05 12:00:00");
  auto deadline = Clock::now() + std::chrono::seconds(30);
  int rounds = 0;
  for (; rounds < 6 && Clock::now() < deadline; ++rounds) {
    SCOPED_TRACE("round " + std::to_string(rounds));
    host.remove("NET/SUBD0305.DAT");
    host.remove("NET/COND0305.DAT");
    host.write("NET/P1.NET", pendingFile());
    std::vector<RunResult> together = host.runTogether(2, {".0"}, day);
    int metered = 0;
    for (const RunResult& r : together) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.err, "");
      if (r.out == kBanner) continue;  // found the files taken
      EXPECT_EQ(r.out.rfind(kBanner + "  Analyzing P1.NET\n", 0), 0u) << r.out;
      ++metered;
    }
    EXPECT_EQ(metered, 1);
    EXPECT_EQ(together.front().handOffs, (std::vector<std::string>{".0", ".0"}));
    EXPECT_EQ(host.read("NET/SUBD0305.DAT"), kSubTypesOnce);
    EXPECT_EQ(host.read("NET/COND0305.DAT"), kSystemsOnce);
    EXPECT_FALSE(host.exists("NET/TARVELIN.LCK"));
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GE(rounds, 3);
}

// LOCK_WAIT in KOVA.INI's section sets the wait: held by another run for
// the whole of it, a run hands off without metering after that many
// seconds. The section is only read; check prints the setting.
TEST(RunLockE2E, TheWaitIsKovaInisLockWait) {
  TempHost host;
  layOut(host);
  const std::string kova = "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=7\r\nLOCK_WAIT=1\r\n";
  host.write("KOVA.INI", kova);
  const std::string pending = pendingFile();
  host.write("NET/P1.NET", pending);
  platform::PosixPlatform os;
  auto lock = os.tryLock(host.path("NET/TARVELIN.LCK"), nullptr);
  ASSERT_TRUE(lock);
  auto t0 = Clock::now();
  RunResult r = host.run({".0"});
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 10000);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tarvelin: network TESTNET is being metered by another run; handing off without metering\n");
  EXPECT_EQ(host.read("NET/P1.NET"), pending);
  EXPECT_EQ(host.read("KOVA.INI"), kova);

  RunResult checked = host.run({"check", host.root(), ".0"}, {}, false, TARVELIN_STATS_BINARY);
  EXPECT_EQ(checked.exitCode, 10);
  EXPECT_NE(checked.out.find("LOCK_WAIT: 1 (from LOCK_WAIT)\n"), std::string::npos) << checked.out;
  EXPECT_NE(checked.err.find("a run now waits 1 second for it, then hands off without metering"), std::string::npos)
      << checked.err;

  lock.reset();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\n");
  checked = host.run({"check", host.root(), ".0"}, {}, false, TARVELIN_STATS_BINARY);
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_NE(checked.out.find("LOCK_WAIT: 300 (default)\n"), std::string::npos) << checked.out;
}

}  // namespace
}  // namespace tarvelin::testing
