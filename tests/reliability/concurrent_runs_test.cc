// Runs of one network started together, as the nodes of a multi-node board
// may start them: the network's run lock lets one meter at a time, so the
// host comes out exactly as after the same number of runs one after the
// other (packet files byte for byte, every count once per run, every earlier
// day once in the month, nothing left behind). Another run that holds the
// lock for the whole wait makes a run hand off without metering.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>

#include "fileio/run_lock.h"
#include "platform/posix_platform.h"
#include "support/full_host.h"
#include "support/traffic_builder.h"

namespace tarvelin::testing {
namespace {

using Clock = std::chrono::steady_clock;

FullHostOptions nowOptions() {
  FullHostOptions o;
  o.today = static_cast<int64_t>(std::time(nullptr));
  o.dateOf = utcDate;
  return o;
}

struct Together {
  const char* name;
  size_t runs;
  int rounds;
};

class ConcurrentRuns : public ::testing::TestWithParam<Together> {};

TEST_P(ConcurrentRuns, ComeOutAsTheSameRunsOneAfterTheOther) {
  const Together& c = GetParam();
  TempHost host;
  FullHost full(host, nowOptions());
  // The reference: the same number of runs, one after the other.
  std::vector<RunResult> alone;
  for (size_t i = 0; i < c.runs; ++i) alone.push_back(host.run({".0"}));
  TreeImage reference = full.comparableTree();
  reference.erase("NETWRK1.ARGS");  // the hand-offs are compared on their own
  ASSERT_EQ(full.problems(After::CleanRun), "");

  auto deadline = Clock::now() + std::chrono::seconds(60);
  for (int round = 0; round < c.rounds && Clock::now() < deadline; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    full.restore();
    std::vector<RunResult> together = host.runTogether(c.runs, {".0"});
    // Each run metered, printed what a run alone prints and handed off once.
    size_t firsts = 0;
    for (const RunResult& r : together) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.err, "");
      // The first run to take the lock expands and repairs; the others find
      // the work done, as the later runs one after the other did.
      if (r.out == alone.front().out) ++firsts;
      else EXPECT_EQ(r.out, alone.back().out);
    }
    EXPECT_EQ(firsts, 1u);
    EXPECT_EQ(together.front().handOffs, std::vector<std::string>(c.runs, ".0"));
    TreeImage tree = full.comparableTree();
    tree.erase("NETWRK1.ARGS");
    EXPECT_EQ(tree.size(), reference.size());
    for (const auto& [rel, bytes] : reference) {
      auto at = tree.find(rel);
      EXPECT_TRUE(at != tree.end() && at->second == bytes) << rel << " differs from the runs one after the other";
    }
    EXPECT_EQ(full.problems(After::CleanRun), "");
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ConcurrentRuns,
                         ::testing::Values(Together{"Two", 2, 30}, Together{"Eight", 8, 20}),
                         [](const ::testing::TestParamInfo<Together>& p) { return std::string(p.param.name); });

// Eight runs started together a second before midnight, on a clock sped up
// twentyfold so that the later ones take the lock after it (the lock's wait,
// 1.5 s of real time then, still outlasts the eight runs): the day is rolled
// up by the first run after midnight, with the counts of every run before
// it, and the runs after midnight count into the new day. Every post is
// counted once: the month's table and the new day's table hold, name by
// name, what the month's table and today's hold after eight runs one after
// the other at noon.
std::map<std::string, long> subCounts(const std::vector<std::string>& images) {
  std::map<std::string, long> counts;
  for (const std::string& image : images)
    for (const SubTrafficRecord& r : subRecordsOf(image)) counts[r.name] += r.count;
  return counts;
}

TEST(ConcurrentRunsAtMidnight, CountEveryPostOnce) {
  const char* lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (::access(lib, R_OK) != 0) GTEST_SKIP() << "faketime is not installed";
  TempHost host;
  FullHostOptions o;
  o.today = 1797940800;  // noon (UTC) of 22 December 2026
  o.dateOf = utcDate;
  FullHost full(host, o);
  auto clock = [&](const char* when) {
    // The sanitizer build would refuse a preloaded library ahead of its own.
    return std::vector<std::string>{std::string("LD_PRELOAD=") + lib, std::string("FAKETIME=") + when,
                                    "FAKETIME_DONT_FAKE_MONOTONIC=1",
                                    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  };
  const std::string month = "NET/SUBM1226.DAT";
  const std::string today = "NET/" + full.todaySubTypeTable();
  ASSERT_EQ(today, "NET/SUBD1222.DAT");
  for (int i = 0; i < 8; ++i) host.run({".0"}, clock("@2026-12-22 12:00:00"));
  const auto reference = subCounts({host.read(month), host.read(today)});

  auto deadline = Clock::now() + std::chrono::seconds(60);
  int straddled = 0;
  for (int round = 0; round < 10 && Clock::now() < deadline; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    full.restore();
    std::vector<RunResult> together = host.runTogether(8, {".0"}, clock("@2026-12-22 23:59:59 x20"));
    for (const RunResult& r : together) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.err, "");  // every run metered: none waited out the lock
    }
    EXPECT_EQ(together.front().handOffs.size(), 8u);
    // The new day's table is there when a run counted after midnight; the
    // old day's is still there when no run rolled it up after midnight (a
    // run whose roll-up came before midnight and whose first count after it
    // counts into the new day, and leaves the old day to the next run).
    const bool newDay = host.exists("NET/SUBD1223.DAT");
    if (newDay) ++straddled;
    std::vector<std::string> images{host.read(month)};
    if (host.exists(today)) images.push_back(host.read(today));
    if (newDay) images.push_back(host.read("NET/SUBD1223.DAT"));
    EXPECT_EQ(subCounts(images), reference) << (host.exists(today) ? "the old day's table stays" : "rolled up");
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(straddled, 0);  // midnight fell among the runs at least once
}

// A run that finds the lock held for its whole wait hands the mail on
// without metering and says so on standard error; the host's files are as
// they were. The wait is the real one, so the clock is sped up for it.
TEST(RunLock, HeldForTheWholeWaitHandsOffWithoutMetering) {
  const char* lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  TempHost host;
  FullHost full(host, nowOptions());
  platform::PosixPlatform os;
  bool held = false;
  auto lock = os.tryLock(host.path("NET/TARVELIN.LCK"), &held);
  ASSERT_TRUE(lock);
  auto t0 = Clock::now();
  std::vector<std::string> env;
  if (::access(lib, R_OK) == 0)
    env = {std::string("LD_PRELOAD=") + lib, "FAKETIME=+0 x100", "FAKETIME_DONT_FAKE_MONOTONIC=1",
           "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  RunResult r = host.run({".0"}, env);
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tarvelin: network TESTNET is being metered by another run; handing off without metering\n");
  EXPECT_LE(seconds, 40);
  lock.reset();
  TreeImage tree = readTree(host.root());
  tree.erase("NETWRK1.ARGS");
  EXPECT_EQ(tree, full.original());
}

}  // namespace
}  // namespace tarvelin::testing
