// Runs of one network started together, as the nodes of a multi-node board
// may start them: the network's run lock lets one meter at a time, so the
// host comes out exactly as after the same number of runs one after the
// other (packet files byte for byte, every count once per run, every earlier
// day once in the month, nothing left behind). Another run that holds the
// lock for the whole wait makes a run hand off without metering.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>
#include <random>

#include "fileio/run_lock.h"
#include "platform/posix_platform.h"
#include "support/full_host.h"
#include "support/packet_builder.h"
#include "support/temp_host.h"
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
  int rounds = 0;
  for (; rounds < c.rounds && Clock::now() < deadline; ++rounds) {
    SCOPED_TRACE("round " + std::to_string(rounds));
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
  RecordProperty("rounds", rounds);
  // Enough rounds to catch a race that shows once in ten, within the bound.
  EXPECT_GE(rounds, 10);
}

INSTANTIATE_TEST_SUITE_P(Runs, ConcurrentRuns,
                         ::testing::Values(Together{"Two", 2, 30}, Together{"Eight", 8, 20}),
                         [](const ::testing::TestParamInfo<Together>& p) { return std::string(p.param.name); });

// Eight runs started together shortly before midnight, on a clock that
// runs at its true rate, so that the lock's wait is the real 30 s. The
// clock is set so that midnight falls after the first run, then after the
// second, and so on from round to round (the time between two runs
// reckoned from one run's, measured first). The first run
// after midnight rolls the day up, with the counts of every run before it,
// and the runs after it count into the new day; a run that rolled up just
// before midnight and counted just after it counts into the new day too.
// Every post is counted once: the month's table and the two days' tables
// hold, name by name, what the month's table and today's hold after eight
// runs one after the other at noon, and the new day holds the counts of
// whole runs, the last ones.
using Counts = std::map<std::string, long>;

Counts subCounts(const std::vector<std::string>& images) {
  Counts counts;
  for (const std::string& image : images)
    for (const SubTrafficRecord& r : subRecordsOf(image)) counts[std::string(r.name.text())] += r.count;
  return counts;
}

Counts difference(const Counts& later, const Counts& earlier) {
  Counts out;
  for (const auto& [name, count] : later) {
    auto at = earlier.find(name);
    long d = count - (at == earlier.end() ? 0 : at->second);
    if (d != 0) out[name] = d;
  }
  return out;
}

TEST(ConcurrentRunsAtMidnight, CountEveryPostOnce) {
  const char* lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (::access(lib, R_OK) != 0) GTEST_SKIP() << "faketime is not installed";
  TempHost host;
  FullHostOptions o;
  o.today = 1797940800;  // noon (UTC) of 22 December 2026
  o.dateOf = utcDate;
  FullHost full(host, o);
  // The runs' clock reads `at` (milliseconds since 1970) now and goes on
  // from there. It is the real clock moved by one offset, the same for every
  // run started with it, so the runs' clocks agree as the nodes' clocks of
  // one board do, and so do the dates they see on the files they wrote.
  auto clock = [&](int64_t at) {
    const int64_t realMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    char offset[40];
    std::snprintf(offset, sizeof offset, "FAKETIME=%+.3f", static_cast<double>(at - realMs) / 1000.0);
    // The sanitizer build would refuse a preloaded library ahead of its own.
    return std::vector<std::string>{std::string("LD_PRELOAD=") + lib, offset, "FAKETIME_DONT_FAKE_MONOTONIC=1",
                                    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  };
  const int64_t noonMs = int64_t{1797940800} * 1000;
  const int64_t midnightMs = noonMs + int64_t{12} * 3600 * 1000;  // 23 December 2026 begins
  const std::string month = "NET/SUBM1226.DAT";
  const std::string today = "NET/" + full.todaySubTypeTable();
  const std::string nextDay = "NET/SUBD1223.DAT";
  ASSERT_EQ(today, "NET/SUBD1222.DAT");
  // The reference, and what each of the eight runs adds to the day.
  std::vector<Counts> added;
  Counts before = subCounts({host.read(today)});
  auto t0 = Clock::now();
  for (int i = 0; i < 8; ++i) {
    host.run({".0"}, clock(noonMs));
    Counts now = subCounts({host.read(today)});
    added.push_back(difference(now, before));
    before = now;
  }
  // A waiting run tries the lock again every kRunLockRetryMs, so runs that
  // start together take it one per try at most: the time between them.
  const long runMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count() / 8;
  const long between = fileio::kRunLockRetryMs * (runMs / fileio::kRunLockRetryMs + 1);
  const Counts reference = subCounts({host.read(month), host.read(today)});
  // The counts of the last k runs.
  auto lastRuns = [&](size_t k) {
    Counts sum;
    for (size_t i = added.size() - k; i < added.size(); ++i)
      for (const auto& [name, count] : added[i]) sum[name] += count;
    return sum;
  };

  auto deadline = Clock::now() + std::chrono::seconds(60);
  int rounds = 0, straddled = 0;
  std::string afterMidnight;  // per round, how many runs counted into the new day
  for (; rounds < 10 && Clock::now() < deadline; ++rounds) {
    SCOPED_TRACE("round " + std::to_string(rounds));
    full.restore();
    const long lead = between * (rounds % 8) + between / 2;  // midnight after about rounds % 8 + 1 runs
    std::vector<RunResult> together = host.runTogether(8, {".0"}, clock(midnightMs - lead));
    for (const RunResult& r : together) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.err, "");  // every run metered: none waited out the lock
    }
    EXPECT_EQ(together.front().handOffs.size(), 8u);
    std::vector<std::string> images{host.read(month)};
    if (host.exists(today)) images.push_back(host.read(today));
    const Counts next = host.exists(nextDay) ? subCounts({host.read(nextDay)}) : Counts{};
    if (host.exists(nextDay)) images.push_back(host.read(nextDay));
    EXPECT_EQ(subCounts(images), reference);
    size_t k = 0;
    while (k <= 8 && lastRuns(k) != next) ++k;
    EXPECT_LE(k, 8u) << "the new day holds no whole runs' counts";
    if (k > 0 && k < 8) ++straddled;
    afterMidnight += (afterMidnight.empty() ? "" : " ") + std::to_string(k);
    if (::testing::Test::HasFailure()) break;
  }
  RecordProperty("rounds", rounds);
  RecordProperty("runs_after_midnight", afterMidnight);
  EXPECT_GE(rounds, 10);
  EXPECT_GT(straddled, 0) << "midnight never fell among the runs: " << afterMidnight;
}

// Eight nodes whose clocks lie up to 2 s apart meter one network together
// across New Year's midnight: December closes while nodes still on the old
// year write its last day again, and January begins. After a run on the 2nd
// has rolled everything up, December's report (every section of it) and
// January's table hold every post once: what ten runs one after the other
// count.
Counts reportCounts(const std::string& report) {
  Counts counts;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, count, dest, more;
    if (!(words >> name >> count >> dest) || (words >> more)) continue;
    if (dest != "Local" && dest != "Thru" && dest != "Both") continue;
    if (count.find_first_not_of("0123456789") != std::string::npos) continue;
    counts[name] += std::stol(count);
  }
  return counts;
}

TEST(ConcurrentRunsAcrossNewYear, NodesSecondsApartCountEveryPostOnce) {
  const char* lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (::access(lib, R_OK) != 0) GTEST_SKIP() << "faketime is not installed";
  auto clock = [&](int64_t atMs, bool running) {
    const int64_t realMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    char offset[48];
    if (running) {
      std::snprintf(offset, sizeof offset, "FAKETIME=%+.3f", static_cast<double>(atMs - realMs) / 1000.0);
    } else {
      const time_t seconds = static_cast<time_t>(atMs / 1000);
      struct tm t {};
      ::gmtime_r(&seconds, &t);
      std::strftime(offset, sizeof offset, "FAKETIME=@%Y-%m-%d %H:%M:%S", &t);
    }
    return std::vector<std::string>{std::string("LD_PRELOAD=") + lib, offset, "FAKETIME_DONT_FAKE_MONOTONIC=1",
                                    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  };
  auto dated = [&](const char* when) {
    struct tm t {};
    ::strptime(when, "%Y-%m-%d %H:%M:%S", &t);
    return int64_t{::timegm(&t)} * 1000;
  };
  const std::string mail = packet(Pk{1, 0, 9, 0, 3, 12, {}, "x", 820000000, 0, {}, {}});  // local, sub-type 12
  const std::string file = mail + mail + mail;
  std::mt19937 rng(20261231);
  auto deadline = Clock::now() + std::chrono::seconds(60);
  int rounds = 0;
  for (; rounds < 5 && Clock::now() < deadline; ++rounds) {
    SCOPED_TRACE("round " + std::to_string(rounds));
    TempHost host;
    host.standardLayout();
    host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=7\r\n");
    host.write("NET/P1.NET", file);
    host.run({".0"}, clock(dated("2026-12-30 12:00:00"), false));
    host.run({".0"}, clock(dated("2026-12-31 12:00:00"), false));
    std::vector<std::vector<std::string>> nodes;
    const int64_t midnight = dated("2027-01-01 00:00:00");
    for (int i = 0; i < 8; ++i)
      nodes.push_back(clock(midnight - 600 + static_cast<int64_t>(rng() % 4000) - 2000, true));
    std::vector<RunResult> together = host.runTogether({".0"}, nodes);
    for (const RunResult& r : together) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(together.front().handOffs.size(), 8u);
    host.remove("NET/P1.NET");
    host.run({".0"}, clock(dated("2027-01-02 12:00:00"), false));
    Counts all = reportCounts(host.read("NET/SUBM1226.LOG"));
    if (host.exists("NET/SUBM0127.DAT"))
      for (const SubTrafficRecord& r : subRecordsOf(host.read("NET/SUBM0127.DAT"))) all[std::string(r.name.text())] += r.count;
    EXPECT_EQ(all, (Counts{{"12", 30}}));
    for (const std::string& name : host.list("NET"))
      EXPECT_TRUE(name == "BBSDATA.NET" || name.ends_with(".LOG") || name == "SUBM0127.DAT" || name == "CONM0127.DAT")
          << name << " left behind";
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GE(rounds, 5);
}

// A run that finds the lock held for its whole wait hands the mail on
// without metering and says so on standard error; the host's files are as
// they were. The wait is the real one, so the clock is sped up for it.
TEST(RunLock, HeldForTheWholeWaitHandsOffWithoutMetering) {
  const char* lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  TempHost host;
  FullHost full(host, nowOptions());
  platform::PosixPlatform os;
  auto lock = os.tryLock(host.path("NET/TARVELIN.LCK"), nullptr);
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
