// The clock steps back 40 s, across midnight and across New Year, behind a
// run that rolled the day up: the runs of the built program, each on a
// faketime clock, and every file a run writes dated by that clock, as the
// host's own clock would date it. After the step nothing written before it
// is merged, pruned, reported or deleted; once the clock has passed
// midnight again, the day counted into a second time gets a report that
// adds its new records to the one on disk, and the month counts every post
// once.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>

#include "support/packet_builder.h"
#include "support/temp_host.h"
#include "support/traffic_builder.h"

namespace tarvelin::testing {
namespace {

namespace fs = std::filesystem;

const char* kFakeTimeLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// A moment in UTC, the time zone TempHost::run gives the program.
struct Moment {
  int year, month, day, hour, minute, second;
  int64_t epoch() const {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<int64_t>(::timegm(&t));
  }
  std::string text() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
  }
};

using Files = std::map<std::string, std::string>;  // bare name in NET/, bytes

struct StepCase {
  const char* name;
  Moment counted;    // a run counts into the day
  Moment rolled;     // the first run after midnight rolls it up
  Moment back;       // the clock 40 s back: a run counts into the day again
  Moment later;      // past midnight again: the day is rolled up a second time
  const char* day;   // mmdd of the day counted into twice
  const char* next;  // mmdd of the day after it
  const char* month;      // the day's month, mmyy
  bool monthClosed;       // the day's month is over at `rolled`: its table is gone, its report stays
  const char* keptReport; // an earlier month's report, kept for good
};

class ClockStepE2E : public ::testing::TestWithParam<StepCase> {
 protected:
  void SetUp() override {
    if (::access(kFakeTimeLib, R_OK) != 0) GTEST_SKIP() << "faketime is not installed";
    host.standardLayout();
    host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=7\r\n");
    // Own system 1; system 4 a direct neighbour.
    std::string neighbour(68, '\0');
    neighbour.replace(0, 2, u16le(4));
    neighbour.replace(60, 2, u16le(4));
    neighbour.replace(62, 2, u16le(1));
    host.write("NET/BBSDATA.NET", neighbour);
    host.write("NET/CALLOUT.NET", "@4\r\n");
  }

  Files files() const {
    Files out;
    for (const std::string& name : host.list("NET")) out[name] = host.read("NET/" + name);
    return out;
  }

  // One run at `when` over the pending file `pending` (taken away after the
  // run, as the host's processor takes it). Every file of NET/ the run
  // wrote is dated `when`, as the host's clock would have dated it, and the
  // run sees the dates as they are on disk (faketime would otherwise shift
  // them by its own offset from the real clock).
  RunResult runAt(const Moment& when, const std::string& pending) {
    std::map<std::string, fs::file_time_type> dates;
    for (const auto& e : fs::directory_iterator(host.path("NET"))) dates[e.path().filename()] = e.last_write_time();
    if (!pending.empty()) host.write("NET/P1.NET", pending);
    RunResult r = host.run({".0"}, {std::string("LD_PRELOAD=") + kFakeTimeLib, "FAKETIME=@" + when.text(),
                                    "FAKETIME_DONT_FAKE_MONOTONIC=1",
                                    "NO_FAKE_STAT=1", "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
    if (!pending.empty()) host.remove("NET/P1.NET");
    for (const auto& e : fs::directory_iterator(host.path("NET"))) {
      auto at = dates.find(e.path().filename());
      if (at == dates.end() || at->second != e.last_write_time())
        host.setModified("NET/" + e.path().filename().string(), when.epoch());
    }
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
    return r;
  }

  TempHost host;
};

TEST_P(ClockStepE2E, NothingWrittenBeforeTheStepIsTouchedAndEveryPostCountsOnce) {
  const StepCase& c = GetParam();
  const std::string day = c.day, next = c.next, month = c.month;
  Pk local{0, 0, 9, 0, 3, 12, {1}, std::string(100, 'a'), 820000000, 0, {}, {}};
  Pk through{0, 0, 9, 0, 5, 3, {4}, std::string(2000, 'c'), 820000000, 0, {}, {}};
  host.write("NET/" + std::string(c.keptReport), "kept for good\r\n");
  host.setModified("NET/" + std::string(c.keptReport), c.counted.epoch() - 86400 * 300);

  runAt(c.counted, packet(local) + packet(through) + packet(through));
  const std::string firstSubs = host.read("NET/SUBD" + day + ".DAT");
  const std::string firstSystems = host.read("NET/COND" + day + ".DAT");
  runAt(c.rolled, packet(local) + packet(local));
  const Files rolled = files();
  ASSERT_EQ(rolled.count("SUBD" + day + ".LOG"), 1u);
  ASSERT_EQ(rolled.count("SUBD" + next + ".DAT"), 1u);
  ASSERT_EQ(rolled.count("SUBM" + month + ".DAT"), c.monthClosed ? 0u : 1u);

  // 40 s back: the run counts into the day rolled up before, and touches
  // nothing else; the next day's tables, the day's reports, the month's
  // table and report and the report kept for good stay as they were.
  runAt(c.back, packet(through));
  Files back = files();
  EXPECT_EQ(back["SUBD" + day + ".DAT"], subRec("3", 2, 1));
  EXPECT_EQ(back["COND" + day + ".DAT"], sysRec(4, 1, 2000, 0, 0));
  back.erase("SUBD" + day + ".DAT");
  back.erase("COND" + day + ".DAT");
  EXPECT_EQ(back, rolled);

  // Past midnight again: the day's reports keep what they said and add the
  // new records; the month holds every post once.
  runAt(c.later, "");
  Files later = files();
  EXPECT_EQ(later.count("SUBD" + day + ".DAT"), 0u);
  EXPECT_EQ(later.count("COND" + day + ".DAT"), 0u);
  EXPECT_EQ(later["SUBD" + day + ".LOG"], rolled.at("SUBD" + day + ".LOG") + subTypeReport(subRecordsOf(subRec("3", 2, 1))));
  EXPECT_EQ(later["COND" + day + ".LOG"],
            rolled.at("COND" + day + ".LOG") + systemReport(systemRecordsOf(sysRec(4, 1, 2000, 0, 0))));
  if (c.monthClosed) {
    EXPECT_EQ(later.count("SUBM" + month + ".DAT"), 0u);
    EXPECT_EQ(later["SUBM" + month + ".LOG"],
              rolled.at("SUBM" + month + ".LOG") + subTypeReport(subRecordsOf(subRec("3", 2, 1))));
    EXPECT_EQ(later["CONM" + month + ".LOG"],
              rolled.at("CONM" + month + ".LOG") + systemReport(systemRecordsOf(sysRec(4, 1, 2000, 0, 0))));
  } else {
    // The month's table: the first run's posts and the step's one.
    EXPECT_EQ(firstSubs, subRec("12", 1, 1) + subRec("3", 2, 2));
    EXPECT_EQ(firstSystems, sysRec(1, 1, 100, 0, 0) + sysRec(4, 2, 4000, 0, 0));
    const std::string subs = subRec("12", 1, 1) + subRec("3", 2, 3);
    const std::string systems = sysRec(1, 1, 100, 0, 0) + sysRec(4, 3, 6000, 0, 0);
    EXPECT_EQ(later["SUBM" + month + ".DAT"], subs);
    EXPECT_EQ(later["CONM" + month + ".DAT"], systems);
    EXPECT_EQ(later["SUBM" + month + ".LOG"], subTypeReport(subRecordsOf(subs)));
    EXPECT_EQ(later["CONM" + month + ".LOG"], systemReport(systemRecordsOf(systems)));
  }
  // The next day's tables wait for their own roll-up, as they were.
  EXPECT_EQ(later["SUBD" + next + ".DAT"], rolled.at("SUBD" + next + ".DAT"));
  EXPECT_EQ(later["COND" + next + ".DAT"], rolled.at("COND" + next + ".DAT"));
  EXPECT_EQ(later[c.keptReport], "kept for good\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ClockStepE2E,
    ::testing::Values(
        // The day is 21 December 2026; November's report is kept for good.
        StepCase{"AcrossMidnight", {2026, 12, 21, 12, 0, 0}, {2026, 12, 22, 0, 0, 10}, {2026, 12, 21, 23, 59, 30},
                 {2026, 12, 22, 0, 1, 0}, "1221", "1222", "1226", false, "SUBM1126.LOG"},
        // The day is 31 December 2026, so December is over when it is rolled
        // up; January 2026's report is kept for good.
        StepCase{"AcrossNewYear", {2026, 12, 31, 12, 0, 0}, {2027, 1, 1, 0, 0, 20}, {2026, 12, 31, 23, 59, 40},
                 {2027, 1, 1, 0, 1, 0}, "1231", "0101", "1226", true, "SUBM0126.LOG"}),
    [](const ::testing::TestParamInfo<StepCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tarvelin::testing
