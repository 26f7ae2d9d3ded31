// The clock steps back 40 s, across midnight and across New Year, behind a
// run that rolled the day up: the runs of the built program, each on a
// faketime clock, and every file a run writes dated by that clock, as the
// host's own clock would date it. After the step nothing written before it
// is merged, pruned, reported or deleted; once the clock has passed
// midnight again, the day counted into a second time gets a report that
// adds its new records to the one on disk, and the month counts every post
// once. Then month ends and file dates that node clocks and file servers
// disagree on (MonthEndE2E).
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>

#include <sys/stat.h>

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

// A host whose runs each take a clock of their own: `Base` is the test's
// gtest base.
template <class Base>
class ClockedHost : public Base {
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
  // The run alone, `tracer` (strace's arguments) in front of it when given.
  RunResult launch(const Moment& when, const std::string& pending, const std::vector<std::string>& tracer = {}) {
    std::map<std::string, fs::file_time_type> dates;
    for (const auto& e : fs::directory_iterator(host.path("NET"))) dates[e.path().filename()] = e.last_write_time();
    if (!pending.empty()) host.write("NET/P1.NET", pending);
    const std::vector<std::string> env{std::string("LD_PRELOAD=") + kFakeTimeLib, "FAKETIME=@" + when.text(),
                                       "FAKETIME_DONT_FAKE_MONOTONIC=1", "NO_FAKE_STAT=1",
                                       "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    std::vector<std::string> args = tracer;
    if (!tracer.empty()) args.push_back(TARVELIN_BINARY);
    args.push_back(".0");
    RunResult r = tracer.empty() ? host.run(args, env) : host.run(args, env, false, "/usr/bin/strace");
    if (!pending.empty() && host.exists("NET/P1.NET")) host.remove("NET/P1.NET");
    for (const auto& e : fs::directory_iterator(host.path("NET"))) {
      auto at = dates.find(e.path().filename());
      if (at == dates.end() || at->second != e.last_write_time())
        host.setModified("NET/" + e.path().filename().string(), when.epoch());
    }
    return r;
  }

  // `errHas`: a text standard error must hold; none, standard error empty.
  RunResult runAt(const Moment& when, const std::string& pending, const std::string& errHas = "") {
    RunResult r = launch(when, pending);
    EXPECT_EQ(r.exitCode, 0);
    if (errHas.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(errHas), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
    return r;
  }

  TempHost host;
};

class ClockStepE2E : public ClockedHost<::testing::TestWithParam<StepCase>> {};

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

namespace tarvelin::testing {
namespace {

// Month ends and file dates that node clocks and file servers disagree on.
class MonthEndE2E : public ClockedHost<::testing::Test> {
 protected:
  // `count` local posts of sub-type `subType` for this system, 100 bytes each.
  static std::string posts(uint16_t subType, int count) {
    std::string file;
    for (int i = 0; i < count; ++i) file += packet(Pk{1, 0, 9, 0, 3, subType, {}, std::string(100, 'a'), 820000000, 0, {}, {}});
    return file;
  }
  static std::string subReport(const std::string& records) { return subTypeReport(subRecordsOf(records)); }
  // NET/ and KOVA.INI as they stand, each file's date with it, to be laid
  // out again before each of many runs.
  struct Snapshot {
    std::map<std::string, std::pair<std::string, int64_t>> files;
    std::string kova;
  };
  Snapshot snapshot() const {
    Snapshot shot;
    for (const auto& e : fs::directory_iterator(host.path("NET"))) {
      const std::string name = e.path().filename();
      struct stat st {};
      ::stat(e.path().c_str(), &st);
      shot.files[name] = {host.read("NET/" + name), static_cast<int64_t>(st.st_mtime)};
    }
    shot.kova = host.read("KOVA.INI");
    return shot;
  }
  void restore(const Snapshot& shot) {
    for (const std::string& name : host.list("NET")) fs::remove_all(host.path("NET/" + name));
    for (const auto& [name, file] : shot.files) {
      host.write("NET/" + name, file.first);
      host.setModified("NET/" + name, file.second);
    }
    host.write("KOVA.INI", shot.kova);
  }
  static std::string sysReport(uint32_t posts) {
    return systemReport(systemRecordsOf(sysRec(1, posts, 100 * posts, 0, 0)));
  }
  // December 2026 up to its last day: three posts on the 30th, two on the
  // 31st, rolled up on New Year's Day at `close`, when December's table goes
  // and its reports stay.
  void closeDecember(const Moment& close) {
    runAt({2026, 12, 30, 12, 0, 0}, posts(12, 3));
    runAt({2026, 12, 31, 12, 0, 0}, posts(13, 2));
    runAt(close, "");
    ASSERT_FALSE(host.exists("NET/SUBM1226.DAT"));
    ASSERT_EQ(host.read("NET/SUBM1226.LOG"), subReport(subRec("12", 1, 3) + subRec("13", 1, 2)));
    ASSERT_EQ(host.read("NET/CONM1226.LOG"), sysReport(5));
  }
};

// A node whose clock lags 10 s writes the 31st's table again after another
// node closed December, and the file server dates December's report 2 s
// before midnight: the late day is added to the report kept for good, which
// is not replaced by a report of that day alone.
TEST_F(MonthEndE2E, AReportDatedInsideTheMonthStaysTheClosedMonths) {
  closeDecember({2027, 1, 1, 0, 0, 5});
  const std::string subs = host.read("NET/SUBM1226.LOG"), systems = host.read("NET/CONM1226.LOG");
  for (const char* report : {"NET/SUBM1226.LOG", "NET/CONM1226.LOG"})
    host.setModified(report, Moment{2026, 12, 31, 23, 59, 58}.epoch());
  runAt({2026, 12, 31, 23, 59, 55}, posts(14, 1));
  runAt({2027, 1, 1, 0, 10, 0}, "");
  EXPECT_FALSE(host.exists("NET/SUBM1226.DAT"));
  EXPECT_EQ(host.read("NET/SUBM1226.LOG"), subs + subReport(subRec("14", 1, 1)));
  EXPECT_EQ(host.read("NET/CONM1226.LOG"), systems + sysReport(1));
}

// The clock steps back two days into a closed December: each day counted
// after the step joins the month's report, the second one too, although the
// first dated the report inside the month, and although the two days'
// reports read the same.
TEST_F(MonthEndE2E, AClockSteppedBackIntoAClosedMonthKeepsEveryDayInItsReport) {
  closeDecember({2027, 1, 1, 9, 0, 0});
  const std::string subs = host.read("NET/SUBM1226.LOG"), systems = host.read("NET/CONM1226.LOG");
  runAt({2026, 12, 30, 10, 0, 0}, posts(14, 1));
  runAt({2026, 12, 31, 10, 0, 0}, posts(14, 1));
  runAt({2027, 1, 1, 10, 0, 0}, "");
  EXPECT_FALSE(host.exists("NET/SUBM1226.DAT"));
  const std::string day = subReport(subRec("14", 1, 1));
  EXPECT_EQ(host.read("NET/SUBM1226.LOG"), subs + day + day);
  EXPECT_EQ(host.read("NET/CONM1226.LOG"), systems + sysReport(1) + sysReport(1));
  EXPECT_EQ(host.list("NET"), (std::vector<std::string>{"BBSDATA.NET", "CALLOUT.NET", "COND1230.LOG", "COND1231.LOG",
                                                         "CONM1226.LOG", "SUBD1230.LOG", "SUBD1231.LOG",
                                                         "SUBM1226.LOG"}));
}

// The month-end run that adds a late day to a closed month, killed at each
// of its system calls in turn: after the kill and a whole run, the month's
// report holds the day once, and nothing of the merge is left behind.
TEST_F(MonthEndE2E, AKillAnywhereInAClosedMonthsMergeAddsTheDayOnce) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  closeDecember({2027, 1, 1, 9, 0, 0});
  const std::string subs = host.read("NET/SUBM1226.LOG"), systems = host.read("NET/CONM1226.LOG");
  runAt({2026, 12, 30, 10, 0, 0}, posts(14, 1));
  const Snapshot before = snapshot();  // the host before the month-end run
  int kills = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at system call " + std::to_string(n));
    restore(before);
    RunResult r = launch({2027, 1, 1, 10, 0, 0}, "",
                         {"-f", "-qq", "-o", "/dev/null", "-e", "inject=all:signal=SIGKILL:when=" + std::to_string(n)});
    const bool killed = r.handOffs.empty();
    runAt({2027, 1, 1, 10, 5, 0}, "");
    ASSERT_EQ(host.read("NET/SUBM1226.LOG"), subs + subReport(subRec("14", 1, 1)));
    ASSERT_EQ(host.read("NET/CONM1226.LOG"), systems + sysReport(1));
    for (const std::string& name : host.list("NET"))
      ASSERT_EQ(name.find("1230.DA"), std::string::npos) << name << " left behind";
    ASSERT_FALSE(host.exists("NET/SUBM1226.DAT"));
    if (!killed) break;
    ++kills;
  }
  EXPECT_GT(kills, 50);  // the kills reached the merge's calls
}

// The month-end run (New Year's Day: December's last day rolled up, its
// table deleted once its report is written, and new mail counted), killed
// at each of its system calls in turn, then run again whole: December's
// reports hold every day once, the new mail is counted once, and nothing of
// the run is left behind. The processor takes the packet files, so mail it
// took is not pending for the run after it.
TEST_F(MonthEndE2E, AKillAnywhereInTheMonthEndRunLosesAndRepeatsNothing) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  runAt({2026, 12, 30, 12, 0, 0}, posts(12, 3));
  runAt({2026, 12, 31, 12, 0, 0}, posts(13, 2));
  host.write("NETWRK1.EXE", "#!/bin/sh\necho \"$*\" >> NETWRK1.ARGS\nrm -f NET/P*.NET\nexit 0\n");
  const Snapshot before = snapshot();
  int kills = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at system call " + std::to_string(n));
    restore(before);
    host.write("NET/P1.NET", posts(14, 2));
    RunResult r = launch({2027, 1, 1, 9, 0, 0}, "",
                         {"-qq", "-o", "/dev/null", "-e", "inject=all:signal=SIGKILL:when=" + std::to_string(n)});
    const bool killed = r.exitCode != 0;
    launch({2027, 1, 1, 10, 0, 0}, "");
    ASSERT_EQ(host.read("NET/SUBM1226.LOG"), subReport(subRec("12", 1, 3) + subRec("13", 1, 2)));
    ASSERT_EQ(host.read("NET/CONM1226.LOG"), sysReport(5));
    ASSERT_EQ(host.read("NET/SUBD0101.DAT"), subRec("14", 1, 2));
    ASSERT_EQ(host.read("NET/COND0101.DAT"), sysRec(1, 2, 200, 0, 0));
    for (const std::string& name : host.list("NET"))
      ASSERT_TRUE(name.ends_with(".LOG") || name == "SUBD0101.DAT" || name == "COND0101.DAT" ||
                  name == "BBSDATA.NET" || name == "CALLOUT.NET")
          << name << " left behind";
    if (!killed) break;
    ++kills;
  }
  EXPECT_GT(kills, 100);  // the kills reached the roll-up's and the saves' calls
}

// A day's table whose file date was lost (the FAT epoch) is a day of the
// year today gives it, and reaches its month.
TEST_F(MonthEndE2E, ADayWhoseFileDateWasLostReachesItsMonth) {
  runAt({2026, 3, 4, 12, 0, 0}, posts(12, 2));
  runAt({2026, 3, 5, 12, 0, 0}, posts(13, 1));
  host.setModified("NET/SUBD0305.DAT", Moment{1980, 1, 1, 0, 0, 0}.epoch());
  host.setModified("NET/COND0305.DAT", Moment{1980, 1, 1, 0, 0, 0}.epoch());
  runAt({2026, 3, 6, 12, 0, 0}, "");
  EXPECT_EQ(host.read("NET/SUBM0326.DAT"), subRec("12", 1, 2) + subRec("13", 1, 1));
  EXPECT_EQ(host.read("NET/CONM0326.DAT"), sysRec(1, 3, 300, 0, 0));
  EXPECT_EQ(host.list("NET"), (std::vector<std::string>{"BBSDATA.NET", "CALLOUT.NET", "COND0304.LOG",
                                                         "COND0305.LOG", "CONM0326.DAT", "CONM0326.LOG",
                                                         "SUBD0304.LOG", "SUBD0305.LOG", "SUBM0326.DAT",
                                                         "SUBM0326.LOG"}));
}

// Today's name on a table a year old (the network was silent for a year):
// the old table is rolled up as its own day, into last year's month, and
// today's posts start a table of their own.
TEST_F(MonthEndE2E, TodaysNameOnAYearOldTableIsRolledUpFirst) {
  runAt({2026, 3, 5, 12, 0, 0}, posts(12, 2));
  runAt({2027, 3, 5, 12, 0, 0}, posts(13, 1));
  EXPECT_EQ(host.read("NET/SUBD0305.DAT"), subRec("13", 1, 1));
  EXPECT_EQ(host.read("NET/COND0305.DAT"), sysRec(1, 1, 100, 0, 0));
  EXPECT_EQ(host.read("NET/SUBM0326.LOG"), subReport(subRec("12", 1, 2)));
  EXPECT_EQ(host.read("NET/CONM0326.LOG"), sysReport(2));
  EXPECT_FALSE(host.exists("NET/SUBM0326.DAT"));
}

// The month's report cannot be written at the roll-up that closes the month
// (its temporary's name is taken): the month's table stays, with the last
// day in it, until a later run has written the report.
TEST_F(MonthEndE2E, AMonthsTableStaysUntilItsReportIsWritten) {
  runAt({2026, 12, 30, 12, 0, 0}, posts(12, 3));
  runAt({2026, 12, 31, 12, 0, 0}, posts(13, 2));
  const std::string before = host.read("NET/SUBM1226.LOG");
  host.makeDir("NET/SUBM1226.LO$");
  host.write("NET/SUBM1226.LO$/held", "");
  RunResult r = runAt({2027, 1, 1, 9, 0, 0}, "", "SUBM1226.LOG");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(host.read("NET/SUBM1226.DAT"), subRec("12", 1, 3) + subRec("13", 1, 2));
  EXPECT_EQ(host.read("NET/SUBM1226.LOG"), before);
  host.remove("NET/SUBM1226.LO$/held");
  fs::remove(host.path("NET/SUBM1226.LO$"));
  runAt({2027, 1, 1, 10, 0, 0}, "");
  EXPECT_FALSE(host.exists("NET/SUBM1226.DAT"));
  EXPECT_EQ(host.read("NET/SUBM1226.LOG"), subReport(subRec("12", 1, 3) + subRec("13", 1, 2)));
}

}  // namespace
}  // namespace tarvelin::testing
