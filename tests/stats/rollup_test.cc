// The roll-up of earlier days into the month's tables, and the retention of
// tables and reports, on a clock the tests set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>

#include "core/alloc.h"
#include "stats/reports.h"
#include "stats/rollup.h"
#include "stats_host.h"

namespace tarvelin::testing {
namespace {

using Names = std::vector<std::string>;

const std::string kDaySubs = subRec("1", 2, 12) + subRec("10", 1, 3) + subRec("ABC", 3, 7);
const std::string kDaySubsReport =
    "SubType  Msgs   Dest\r\n"
    "-------  -----  -----\r\n"
    "      1  12     Thru\r\n"
    "     10  3      Local\r\n"
    "    ABC  7      Both\r\n";
const std::string kDaySystems = sysRec(1, 3, 1500, 2, 2048) + sysRec(300, 1, 1, 0, 0);
const std::string kDaySystemsReport =
    "        Local   Local   Thru    Thru    Total   Total\r\n"
    "System  Posts   KBytes  Posts   KBytes  Posts   KBytes\r\n"
    "------  ------  ------  ------  ------  ------  ------\r\n"
    "1       3       2       2       2       5       4\r\n"
    "300     1       1       0       0       1       1\r\n"
    "------  -----  ------  -----  ------  -----  ------\r\n\r\n"
    "Totals\r\n------\r\n"
    "Local Posts : 4\r\nLocal KBytes: 2\r\nThru Posts  : 2\r\nThru KBytes : 2\r\n"
    "Total Posts : 6\r\nTotal KBytes: 4\r\n";

// The report of a table image, laid out by the test builders.
std::string subReportOf(const std::string& image) { return subTypeReport(subRecordsOf(image)); }
std::string systemReportOf(const std::string& image) { return systemReport(systemRecordsOf(image)); }

TEST(RollUp, FirstRunOf15March1995) {
  StatsHost h;
  h.os.set(1995, 3, 15, 8);
  h.put("SUBD0314.DAT", kDaySubs);
  h.put("COND0314.DAT", kDaySystems);
  for (const char* old : {"SUBD0307.LOG", "SUBD0308.LOG", "SUBD0313.LOG", "COND0301.LOG",
                          "COND0310.LOG", "SUBM0295.LOG", "SUBM0295.DAT", "CONM0394.DAT"})
    h.put(old, "old");
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.files(), (Names{"COND0310.LOG", "COND0314.LOG", "CONM0395.DAT", "CONM0395.LOG",
                              "SUBD0308.LOG", "SUBD0313.LOG", "SUBD0314.LOG", "SUBM0295.LOG",
                              "SUBM0395.DAT", "SUBM0395.LOG"}));
  EXPECT_EQ(h.get("SUBD0314.LOG"), kDaySubsReport);
  EXPECT_EQ(h.get("SUBM0395.DAT"), kDaySubs);
  EXPECT_EQ(h.get("SUBM0395.LOG"), kDaySubsReport);
  EXPECT_EQ(h.get("COND0314.LOG"), kDaySystemsReport);
  EXPECT_EQ(h.get("CONM0395.DAT"), kDaySystems);
  EXPECT_EQ(h.get("CONM0395.LOG"), kDaySystemsReport);
  EXPECT_EQ(h.get("SUBM0295.LOG"), "old");  // monthly reports stay for good

  // A second run of the day finds no earlier table and changes nothing, not
  // even a daily report out of the kept range; today's tables are not rolled.
  h.put("SUBD0301.LOG", "old");
  h.put("SUBD0315.DAT", subRec("X", 1, 1));
  h.put("cond0315.dat", sysRec(1, 1, 1, 0, 0));
  auto before = h.snapshot();
  h.os.set(1995, 3, 15, 20);
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.snapshot(), before);
}

TEST(RollUp, NewYearsDayRollsDecemberIntoTheYearBefore) {
  StatsHost h;
  h.os.set(1995, 1, 1);
  h.put("SUBD1231.DAT", subRec("A", 1, 1));
  h.put("COND1231.DAT", sysRec(4, 1, 10, 0, 0));
  h.put("SUBM1294.DAT", subRec("B", 2, 3));
  h.put("SUBM1294.LOG", "old");
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.files(), (Names{"COND1231.LOG", "CONM1294.LOG", "SUBD1231.LOG", "SUBM1294.LOG"}));
  EXPECT_EQ(h.get("SUBM1294.LOG"), subReportOf(subRec("A", 1, 1) + subRec("B", 2, 3)));
  EXPECT_EQ(h.get("CONM1294.LOG"), systemReportOf(sysRec(4, 1, 10, 0, 0)));
}

TEST(RollUp, MergeIntoAnExistingMonth) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  h.put("SUBM0395.DAT", subRec("7", 1, 10) + subRec("A", 2, 1));
  h.put("CONM0395.DAT", sysRec(2, 1, 10, 0, 0) + sysRec(5, 1, 100, 1, 200));
  h.put("SUBD0313.DAT", subRec("A", 1, 2));
  h.put("SUBD0314.DAT", subRec("1", 1, 1) + subRec("7", 2, 4));
  h.put("COND0314.DAT", sysRec(1, 0, 0, 1, 50) + sysRec(5, 2, 50, 3, 0xFFFFFFFF));
  rollUpTraffic(h.os, h.network, h.daysLogged);
  const std::string month = subRec("1", 1, 1) + subRec("7", 2, 14) + subRec("A", 1, 3);
  EXPECT_EQ(h.get("SUBM0395.DAT"), month);
  EXPECT_EQ(h.get("SUBM0395.LOG"), subReportOf(month));
  const std::string systems = sysRec(1, 0, 0, 1, 50) + sysRec(2, 1, 10, 0, 0) + sysRec(5, 3, 150, 4, 199);
  EXPECT_EQ(h.get("CONM0395.DAT"), systems);
  EXPECT_EQ(h.get("CONM0395.LOG"), systemReportOf(systems));
  EXPECT_EQ(h.get("SUBD0313.LOG"), subReportOf(subRec("A", 1, 2)));
  EXPECT_FALSE(h.has("SUBD0313.DAT"));
  EXPECT_FALSE(h.has("SUBD0314.DAT"));
}

TEST(RollUp, DaysLoggedKeepsThatManyDaysOfReports) {
  struct Case { int16_t daysLogged; Names kept; };
  const Names week{"COND0313.LOG", "COND0314.LOG", "SUBD0308.LOG", "SUBD0313.LOG", "SUBD0314.LOG"};
  for (const Case& c : {Case{1, {"COND0314.LOG", "SUBD0314.LOG"}},
                        Case{2, {"COND0313.LOG", "COND0314.LOG", "SUBD0313.LOG", "SUBD0314.LOG"}},
                        Case{7, week}, Case{-3, week}, Case{0, week}}) {
    StatsHost h;
    h.os.set(1995, 3, 15);
    h.put("COND0314.DAT", sysRec(1, 1, 1, 0, 0));
    for (const char* r : {"SUBD0307.LOG", "SUBD0308.LOG", "SUBD0313.LOG", "SUBD0314.LOG", "COND0313.LOG"})
      h.put(r, "old");
    rollUpTraffic(h.os, h.network, c.daysLogged);
    Names logs;
    for (const auto& f : h.files())
      if (f.starts_with("SUBD") || f.starts_with("COND")) logs.push_back(f);
    EXPECT_EQ(logs, c.kept) << "DAYS_LOGGED " << c.daysLogged;
  }
}

TEST(RollUp, NamesThatAreNotDailyTablesAreLeftAlone) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  for (const char* f : {"SUBDX.DAT", "SUBD12AB.DAT", "SUBD1399.DAT", "SUBD0300.DAT", "SUBD03145.DAT",
                        "CONDX.DAT", "SUBMX.DAT", "SUBM1395.DAT", "SUBDX.LOG"})
    h.put(f, subRec("Q", 1, 1));
  h.put("SUBD0314.DAT", subRec("A", 1, 1));
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.files(), (Names{"CONDX.DAT", "SUBD0300.DAT", "SUBD0314.LOG", "SUBD03145.DAT", "SUBD12AB.DAT",
                              "SUBD1399.DAT", "SUBDX.DAT", "SUBM0395.DAT", "SUBM0395.LOG", "SUBM1395.DAT",
                              "SUBMX.DAT"}));
}

TEST(RollUp, MonthComesFromTheDailyNameNotTheDirectory) {
  StatsHost h("SUBD1199/");
  h.os.set(1995, 3, 15);
  h.put("SUBD0314.DAT", subRec("A", 1, 1));
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.files(), (Names{"SUBD0314.LOG", "SUBM0395.DAT", "SUBM0395.LOG"}));
}

TEST(RollUp, LowerCaseNamesAreTheSameFiles) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  h.put("subd0314.dat", subRec("A", 1, 1));
  h.put("subd0315.dat", subRec("B", 1, 1));  // today's
  h.put("subm0395.dat", subRec("A", 1, 1));
  h.put("subd0313.log", "recent");
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.files(), (Names{"SUBM0395.LOG", "subd0313.log", "subd0314.LOG", "subd0315.dat", "subm0395.dat"}));
  EXPECT_EQ(h.get("subm0395.dat"), subRec("A", 1, 2));
}

TEST(RollUp, EmptyDailyTablesAreDeletedWithoutReport) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  h.put("SUBD0314.DAT", std::string(10, 'A'));
  h.put("COND0314.DAT", "");
  h.put("SUBD0301.LOG", "old");
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_TRUE(h.files().empty());
}

TEST(RollUp, UnreadableMonthlyTableKeepsTheDayForALaterRun) {
  StatsHost h;
  h.os.set(1995, 3, 15, 8);
  h.put("SUBD0314.DAT", subRec("A", 1, 4));
  h.makeDir("SUBM0395.DAT");  // exists, cannot be read
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.get("SUBD0314.DAT"), subRec("A", 1, 4));
  EXPECT_EQ(h.get("SUBD0314.LOG"), subReportOf(subRec("A", 1, 4)));

  h.removeDir("SUBM0395.DAT");
  h.os.set(1995, 3, 15, 9);
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.files(), (Names{"SUBD0314.LOG", "SUBM0395.DAT", "SUBM0395.LOG"}));
  EXPECT_EQ(h.get("SUBM0395.DAT"), subRec("A", 1, 4));  // counted once
}

TEST(RollUp, UnwritableReportKeepsTheDayAndItsMonth) {
  StatsHost h;
  h.os.set(1995, 4, 1);
  h.put("SUBD0331.DAT", subRec("A", 1, 4));
  h.put("SUBM0395.DAT", subRec("B", 1, 5));
  h.makeDir("SUBD0331.LOG");  // the report cannot be written
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.get("SUBD0331.DAT"), subRec("A", 1, 4));
  EXPECT_EQ(h.get("SUBM0395.DAT"), subRec("B", 1, 5));  // not merged, and kept for the day

  h.removeDir("SUBD0331.LOG");
  h.os.set(1995, 4, 2);
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.files(), (Names{"SUBD0331.LOG", "SUBM0395.LOG"}));
  EXPECT_EQ(h.get("SUBM0395.LOG"), subReportOf(subRec("A", 1, 4) + subRec("B", 1, 5)));
}

TEST(RollUp, UnwritableMonthlyTableKeepsTheDay) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  h.put("COND0314.DAT", sysRec(1, 1, 1, 0, 0));
  h.makeDir("CONM0395.DA$");  // the new monthly table cannot be written
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.files(), (Names{"COND0314.DAT", "COND0314.LOG", "CONM0395.DA$"}));
}

TEST(RollUp, LeftoverTemporaryFilesAreRemoved) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  for (const char* f : {"SUBD0315.DA$", "COND0301.DA$", "SUBM0395.LO$", "CONM0395.DA$", "SUBD0314.LO$", "P1.NE$"})
    h.put(f, "half");
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.files(), Names{"P1.NE$"});
}

// A day merged into its month stays counted once whatever moment the
// roll-up stops at: the day's table is renamed to its marker (.DA%) in the
// step that counts it as merged, and the next roll-up settles the marker.

TEST(RollUp, MarkerWithItsMonthsTemporaryFilePutsThatInPlace) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  const std::string month = subRec("A", 1, 5) + subRec("B", 2, 1);
  const std::string merged = subRec("A", 2, 9) + subRec("B", 2, 1);
  h.put("SUBM0395.DAT", month);
  h.put("SUBM0395.DA$", merged);  // written whole before the day was marked
  h.put("SUBM0395.LOG", subReportOf(month));
  h.put("SUBD0314.DA%", subRec("A", 2, 4));
  h.put("SUBD0314.LOG", subReportOf(subRec("A", 2, 4)));
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.files(), (Names{"SUBD0314.LOG", "SUBM0395.DAT", "SUBM0395.LOG"}));
  EXPECT_EQ(h.get("SUBM0395.DAT"), merged);
  EXPECT_EQ(h.get("SUBM0395.LOG"), subReportOf(merged));
  EXPECT_EQ(h.get("SUBD0314.LOG"), subReportOf(subRec("A", 2, 4)));
}

TEST(RollUp, MarkerWithoutItsMonthsTemporaryFileIsOnlyDeleted) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  const std::string merged = sysRec(1, 4, 40, 0, 0) + sysRec(2, 1, 1, 1, 1);
  h.put("CONM0395.DAT", merged);  // the day is in it already
  h.put("CONM0395.LOG", "a report of the month before the day");
  h.put("COND0314.DA%", sysRec(1, 3, 30, 0, 0));
  h.put("COND0314.LOG", systemReportOf(sysRec(1, 3, 30, 0, 0)));
  h.put("COND0313.DAT", sysRec(2, 1, 1, 0, 0));  // a day not yet merged
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.files(), (Names{"COND0313.LOG", "COND0314.LOG", "CONM0395.DAT", "CONM0395.LOG"}));
  const std::string month = sysRec(1, 4, 40, 0, 0) + sysRec(2, 2, 2, 1, 1);
  EXPECT_EQ(h.get("CONM0395.DAT"), month);  // the marked day counted once
  EXPECT_EQ(h.get("CONM0395.LOG"), systemReportOf(month));
}

TEST(RollUp, AMarkerThatCannotBeSettledHoldsBackItsKindOnly) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  const std::string merged = sysRec(1, 3, 30, 0, 0);
  h.makeDir("CONM0395.DAT");  // the month's temporary file cannot be renamed over it
  h.put("CONM0395.DA$", merged);
  h.put("COND0313.DA%", merged);
  h.put("COND0313.LOG", systemReportOf(merged));
  h.put("COND0314.DAT", sysRec(1, 1, 1, 0, 0));
  h.put("SUBD0314.DAT", subRec("A", 1, 1));
  rollUpTraffic(h.os, h.network, h.daysLogged);
  // The marker, the merged month waiting for it and the later day all stay;
  // the sub-types roll up as ever.
  EXPECT_EQ(h.get("CONM0395.DA$"), merged);
  EXPECT_EQ(h.get("COND0313.DA%"), merged);
  EXPECT_EQ(h.get("COND0314.DAT"), sysRec(1, 1, 1, 0, 0));
  EXPECT_EQ(h.get("SUBM0395.DAT"), subRec("A", 1, 1));
  EXPECT_FALSE(h.has("SUBD0314.DAT"));

  h.removeDir("CONM0395.DAT");
  h.os.set(1995, 3, 15, 13);
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.files(), (Names{"COND0313.LOG", "COND0314.LOG", "CONM0395.DAT", "CONM0395.LOG",
                              "SUBD0314.LOG", "SUBM0395.DAT", "SUBM0395.LOG"}));
  EXPECT_EQ(h.get("CONM0395.DAT"), sysRec(1, 4, 31, 0, 0));
}

// A day of a closed month whose staged report cannot be put in place (a
// directory stands at the report's name): the marker and the staged report
// stay, through the next roll-up's clean-up, until the report can be
// written; then the day joins the report once.
TEST(RollUp, AClosedMonthsStagedReportStaysWithItsMarker) {
  StatsHost h;
  h.os.set(1995, 4, 2);
  const std::string day = subRec("A", 1, 2);
  const std::string kept = "kept\r\n";
  h.put("SUBM0395.LO$", kept + subReportOf(day));  // staged by the day's merge
  h.put("SUBD0331.DA%", day);                       // the day, marked
  h.makeDir("SUBM0395.LOG");
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.get("SUBM0395.LO$"), kept + subReportOf(day));
  EXPECT_EQ(h.get("SUBD0331.DA%"), day);
  h.removeDir("SUBM0395.LOG");
  h.put("SUBM0395.LOG", kept);
  h.os.set(1995, 4, 2, 13);
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.get("SUBM0395.LOG"), kept + subReportOf(day));
  EXPECT_FALSE(h.has("SUBM0395.LO$"));
  EXPECT_FALSE(h.has("SUBD0331.DA%"));
}

// Stops at the n-th rename or delete the roll-up makes: refuses it (Fail),
// throws refused memory instead of making it (Throw), or dies there as a
// killed run does, making neither it nor any later change (Die).
struct Killed {};

class StoppingPlatform : public ClockPlatform {
 public:
  enum class How { Fail, Throw, Die };

  void stopAt(long n, How how) {
    stopAt_ = n;
    how_ = how;
    count_ = 0;
    dead_ = false;
  }
  long count() const { return count_; }

  bool rename(const std::string& from, const std::string& to) override {
    return !stopHere() && ClockPlatform::rename(from, to);
  }
  bool remove(const std::string& path) override {
    return !stopHere() && ClockPlatform::remove(path);
  }
  std::unique_ptr<platform::File> open(const std::string& path, const platform::OpenFlags& flags,
                                       platform::OpenStatus* status) override {
    if (dead_) throw Killed{};
    return ClockPlatform::open(path, flags, status);
  }

 private:
  // True when the operation is to be refused.
  bool stopHere() {
    if (dead_) throw Killed{};
    if (++count_ != stopAt_) return false;
    switch (how_) {
      case How::Fail: return true;
      case How::Throw: throw OutOfMemory(64);
      case How::Die: dead_ = true; throw Killed{};
    }
    return true;
  }

  long stopAt_ = 0;
  How how_ = How::Fail;
  long count_ = 0;
  bool dead_ = false;
};

void layOutThreeDays(const StatsHost& h) {
  h.put("SUBM0395.DAT", subRec("A", 1, 10) + subRec("C", 1, 1));
  h.put("SUBD0313.DAT", subRec("A", 2, 3) + subRec("B", 1, 2));
  h.put("SUBD0314.DAT", subRec("A", 2, 4) + subRec("D", 1, 7));
  h.put("CONM0395.DAT", sysRec(1, 10, 1000, 0, 0));
  h.put("COND0314.DAT", sysRec(1, 1, 100, 2, 200) + sysRec(3, 1, 1, 1, 1));
  h.put("SUBD0312.DA$", "left over");
  h.put("SUBM0295.DAT", subRec("Z", 1, 1));  // a month gone by
}

TEST(RollUp, EveryStopOfAMergeLeavesEachDayInTheMonthOnce) {
  ClockPlatform plain;
  plain.set(1995, 3, 15);
  StatsHost reference;
  layOutThreeDays(reference);
  rollUpTraffic(plain, reference.network, reference.daysLogged);
  const auto finished = reference.snapshot();
  ASSERT_EQ(finished.at("SUBM0395.DAT"),
            subRec("A", 2, 17) + subRec("B", 1, 2) + subRec("C", 1, 1) + subRec("D", 1, 7));

  // What the month's tables may hold after a stop: each day in them once at
  // most. (A day whose roll-up was refused waits for the next run, and is
  // merged after the days that followed it, hence the days' one dest.)
  const std::set<std::string> subMonths{
      subRec("A", 1, 10) + subRec("C", 1, 1),
      subRec("A", 2, 13) + subRec("B", 1, 2) + subRec("C", 1, 1),
      subRec("A", 2, 14) + subRec("C", 1, 1) + subRec("D", 1, 7), finished.at("SUBM0395.DAT")};
  const std::set<std::string> systemMonths{sysRec(1, 10, 1000, 0, 0), finished.at("CONM0395.DAT")};

  using How = StoppingPlatform::How;
  for (How how : {How::Fail, How::Throw, How::Die}) {
    bool reachedTheEnd = false;
    for (long n = 1; n < 100 && !reachedTheEnd; ++n) {
      const char* what = how == How::Fail ? "refused" : how == How::Throw ? "out of memory" : "killed";
      SCOPED_TRACE(std::string(what) + " at change " + std::to_string(n));
      StatsHost h;
      layOutThreeDays(h);
      StoppingPlatform os;
      os.set(1995, 3, 15);
      os.stopAt(n, how);
      try {
        rollUpTraffic(os, h.network, h.daysLogged);
      } catch (const Killed&) {
      } catch (const OutOfMemory&) {
      }
      reachedTheEnd = os.count() < n;
      EXPECT_TRUE(subMonths.count(h.get("SUBM0395.DAT"))) << "a day counted twice or cut";
      EXPECT_TRUE(systemMonths.count(h.get("CONM0395.DAT"))) << "a day counted twice or cut";

      plain.set(1995, 3, 15, 13);
      rollUpTraffic(plain, h.network, h.daysLogged);
      auto now = h.snapshot();
      if (how == How::Fail) {
        // A month's report whose write was refused after the last merge
        // into it is passed over: it is written again with the month's next
        // day. It shows the month as it was at an earlier day, though.
        auto lagging = [&](const std::string& name, const std::set<std::string>& months,
                           std::string (*report)(const std::string&)) {
          if (!now.count(name)) {  // not yet written at all
            now[name] = finished.at(name);
            return;
          }
          if (now.at(name) == finished.at(name)) return;
          bool earlier = std::any_of(months.begin(), months.end(),
                                     [&](const std::string& m) { return report(m) == now.at(name); });
          EXPECT_TRUE(earlier) << name << " shows no state of the month";
          now[name] = finished.at(name);
        };
        lagging("SUBM0395.LOG", subMonths, subReportOf);
        lagging("CONM0395.LOG", systemMonths, systemReportOf);
      }
      EXPECT_EQ(now, finished);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(reachedTheEnd);
  }
}

TEST(MonthlyNames, OldMonthsOfThisCenturyAreDeleted) {
  StatsHost h;
  h.os.set(2026, 3, 15);
  for (const char* f : {"SUBM0226.DAT", "SUBM0326.DAT", "SUBM0395.DAT", "CONM0326.DAT", "CONM12126.DAT"})
    h.put(f, "x");
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.files(), (Names{"CONM0326.DAT", "CONM12126.DAT", "SUBM0326.DAT"}));
}

using Days = std::vector<MonthDay>;

TEST(RecentDays, CountedBackFromYesterday) {
  ClockPlatform os;
  EXPECT_EQ(recentDays(os, {1995, 3, 15, 8}, 7),
            (Days{{3, 14}, {3, 13}, {3, 12}, {3, 11}, {3, 10}, {3, 9}, {3, 8}}));
  EXPECT_EQ(recentDays(os, {1996, 3, 1, 0, 0, 1}, 2), (Days{{2, 29}, {2, 28}}));
  EXPECT_EQ(recentDays(os, {1995, 1, 1, 23, 59, 59}, 1), (Days{{12, 31}}));
  EXPECT_EQ(recentDays(os, {1995, 3, 15}, -1).size(), 7u);
  EXPECT_EQ(recentDays(os, {1995, 3, 15}, 0).size(), 7u);
}

TEST(RecentDays, ClockChangesNeitherSkipNorRepeatADay) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  ClockPlatform os;
  // 29 March 2026 has 23 hours, 25 October 2026 has 25.
  EXPECT_EQ(recentDays(os, {2026, 3, 30, 0, 30}, 2), (Days{{3, 29}, {3, 28}}));
  EXPECT_EQ(recentDays(os, {2026, 10, 25, 23, 30}, 2), (Days{{10, 24}, {10, 23}}));
  if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tarvelin::testing

namespace tarvelin::testing {
namespace {

// The clock steps back behind runs that wrote tables and reports: what they
// wrote is dated, by its file date, after today, and waits for its day. A
// day rolled up, stepped back into and counted into again keeps its first
// report, with the new records' report after it.
struct SteppedBack {
  const char* name;
  int64_t first;  // the run before the step: it rolled up the day before
  int64_t back;   // the clock after the step
  int64_t later;  // the roll-up once the clock has passed midnight again
  const char* rolledDay;  // the day rolled up before the step, and counted into again
  const char* nextDay;    // the day the first run counted into, after today
  const char* nextMonth;  // the month table the first run began, or ""
  const char* keptReport; // a report kept for good that the step must not touch
  const char* closedMonth; // the rolled day's month, closed before the step (its report only), or ""
};

class ClockSteppedBack : public ::testing::TestWithParam<SteppedBack> {};

TEST_P(ClockSteppedBack, NothingDatedLaterIsTouchedAndTheDayKeepsItsReport) {
  const SteppedBack& c = GetParam();
  StatsHost h;
  auto put = [&](const std::string& name, const std::string& bytes, int64_t when) {
    h.put(name, bytes);
    h.host.setModified("NET/" + name, when);
  };
  const std::string first = subTypeReport(subRecordsOf(subRec("NEWS", 1, 501)));
  const std::string rolled = std::string("SUBD") + c.rolledDay;
  // What the run before the step left: the earlier day's report, the next
  // day's table, the month's table, and a report kept for good.
  put(rolled + ".LOG", first, c.first);
  put(std::string("SUBD") + c.nextDay + ".DAT", subRec("NEWS", 1, 1), c.first);
  if (*c.nextMonth) put(c.nextMonth, subRec("NEWS", 1, 1), c.first);
  put(c.keptReport, "kept for good\r\n", c.first - 86400 * 300);
  const std::string monthFirst = subTypeReport(subRecordsOf(subRec("NEWS", 1, 1001)));
  if (*c.closedMonth) put(std::string(c.closedMonth) + ".LOG", monthFirst, c.first);
  const auto before = h.snapshot();

  // The clock after the step: the roll-up finds nothing of its days.
  auto at = [&](int64_t seconds) {
    platform::DateTime d = h.os.fromEpochSeconds(seconds);
    h.os.set(d.year, d.month, d.day, d.hour, d.minute, d.second);
  };
  at(c.back);
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_EQ(h.snapshot(), before);

  // A run after the step counts into the day rolled up before.
  put(rolled + ".DAT", subRec("NEWS", 1, 1), c.back + 5);
  at(c.later);
  rollUpTraffic(h.os, h.network, h.daysLogged);
  EXPECT_FALSE(h.has(rolled + ".DAT"));
  EXPECT_EQ(h.get(rolled + ".LOG"), first + subTypeReport(subRecordsOf(subRec("NEWS", 1, 1))));
  EXPECT_EQ(h.get(std::string("SUBD") + c.nextDay + ".DAT"), subRec("NEWS", 1, 1));
  EXPECT_EQ(h.get(c.keptReport), "kept for good\r\n");
  if (*c.closedMonth) {
    // The month counts every post once: its report keeps the 1,001 and adds
    // the day's new post; its table stays gone.
    EXPECT_EQ(h.get(std::string(c.closedMonth) + ".LOG"),
              monthFirst + subTypeReport(subRecordsOf(subRec("NEWS", 1, 1))));
    EXPECT_FALSE(h.has(std::string(c.closedMonth) + ".DAT"));
  }
}

// Local times of the test process: TZ is not set by the suite, so the
// moments are taken from the platform's own conversion.
int64_t local(int y, int mo, int d, int h, int mi, int s) {
  platform::PosixPlatform os;
  return os.toEpochSeconds(platform::DateTime{y, mo, d, h, mi, s});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ClockSteppedBack,
    ::testing::Values(
        // 40 s back across midnight: 22 December's table, and 21 December's
        // report of 501 posts, were written at 00:00:10.
        SteppedBack{"AcrossMidnight", local(2026, 12, 22, 0, 0, 10), local(2026, 12, 21, 23, 59, 30),
                    local(2026, 12, 22, 0, 1, 0), "1221", "1222", "", "SUBM1126.LOG", ""},
        // 40 s back across New Year: 1 January 2027's table and January's
        // month table; January 2026's report is kept for good.
        SteppedBack{"AcrossNewYear", local(2027, 1, 1, 0, 0, 20), local(2026, 12, 31, 23, 59, 40),
                    local(2027, 1, 1, 0, 1, 0), "1231", "0101", "SUBM0127.DAT", "SUBM0126.LOG", "SUBM1226"}),
    [](const ::testing::TestParamInfo<SteppedBack>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tarvelin::testing
