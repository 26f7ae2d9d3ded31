// One day's merge into its month: the files of a day, the reports it
// writes, and what it leaves when a step cannot be taken. (Stops at every
// step, and the next roll-up after them: rollup_test.cc.)
#include "stats/day_protocol.h"

#include <gtest/gtest.h>

#include "stats_host.h"

namespace tarvelin::testing {
namespace {

// Merges a day's table into the table of its month and checks the files that remain. Each test
// puts files into a StatsHost, lets dayOf turn a file name into the set of paths that belong to
// the day, and runs mergeDay or settleDay on it. A merge writes the day's report first, then the
// month's table and report, and removes the day's table; its result tells whether the day was
// settled, kept for another try or empty. A day already carrying a marker is finished by settleDay
// from the staged month table. The date is fixed at 15 March 1995, which ties SUBD0314 to
// SUBM0395.
const std::string kSubHead =
    "SubType  Msgs   Dest\r\n"
    "-------  -----  -----\r\n";
// Kilobytes are rounded up from bytes: 1500 local bytes print as 2, and the total of 3548 prints
// as 4. The totals at the foot round the summed bytes and not the printed rows, so 1500 + 1 local
// bytes give 2 where the rows would add up to 3.
const std::string kSysReport =
    "        Local   Local   Thru    Thru    Total   Total\r\n"
    "System  Posts   KBytes  Posts   KBytes  Posts   KBytes\r\n"
    "------  ------  ------  ------  ------  ------  ------\r\n"
    "1       3       2       2       2       5       4\r\n"
    "300     1       1       0       0       1       1\r\n"
    "------  -----  ------  -----  ------  -----  ------\r\n\r\n"
    "Totals\r\n------\r\n"
    "Local Posts : 4\r\nLocal KBytes: 2\r\nThru Posts  : 2\r\nThru KBytes : 2\r\n"
    "Total Posts : 6\r\nTotal KBytes: 4\r\n";

// The steps as the roll-up takes them, what could not be written left out.
DayResult mergeDay(platform::Platform& os, const DayFiles& day) {
  Unwritten unwritten;
  // Qualified to name the function under test; the wrapper of the same name takes one argument
  // less, and that is how the tests' calls reach it.
  return tarvelin::mergeDay(os, day, unwritten);
}
bool settleDay(platform::Platform& os, const DayFiles& day) {
  Unwritten unwritten;
  return tarvelin::settleDay(os, day, unwritten);
}
bool writeTableReport(platform::Platform& os, TableKind kind, const std::string& tableName) {
  Unwritten unwritten;
  return tarvelin::writeTableReport(os, kind, tableName, unwritten);
}

// The date decides the month's year: on 15 March 1995 a December day belongs to 1994. A name that
// is not a day's fails the test without stopping it, so value_or supplies empty paths instead of
// reading an empty optional.
DayFiles dayOf(const StatsHost& h, const std::string& name) {
  std::optional<DayFiles> day = dayFilesOf(h.dir(), name, platform::DateTime{1995, 3, 15});
  if (!day) ADD_FAILURE() << name << " is not a day";
  return day.value_or(DayFiles{});
}

TEST(DayProtocol, TheFilesOfADay) {
  StatsHost h;
  struct Case {
    const char* what;
    const char* found;
    TableKind kind;
    const char* daily;
    const char* report;
    const char* marker;
    const char* monthly;
    const char* staged;
  };
  // The day's own files keep the letter case of the name that was found, apart from the report's
  // extension, while the month's names are built in capitals. Starting from a marker leads back to
  // the daily table's name, so a day can be taken up again from either file.
  for (const Case& c :
       {Case{"a daily table", "SUBD0314.DAT", TableKind::SubType, "SUBD0314.DAT", "SUBD0314.LOG",
             "SUBD0314.DA%", "SUBM0395.DAT", "SUBM0395.DA$"},
        Case{"a marker", "COND0314.DA%", TableKind::System, "COND0314.DAT", "COND0314.LOG",
             "COND0314.DA%", "CONM0395.DAT", "CONM0395.DA$"},
        Case{"lower case, as found", "subd1231.dat", TableKind::SubType, "subd1231.dat",
             "subd1231.LOG", "subd1231.da%", "SUBM1294.DAT", "SUBM1294.DA$"}}) {
    DayFiles day = dayOf(h, c.found);
    EXPECT_EQ(day.kind, c.kind) << c.what;
    EXPECT_EQ(day.daily, h.dir() + c.daily) << c.what;
    EXPECT_EQ(day.dailyReport, h.dir() + c.report) << c.what;
    EXPECT_EQ(day.marker, h.dir() + c.marker) << c.what;
    EXPECT_EQ(day.monthly, h.dir() + c.monthly) << c.what;
    EXPECT_EQ(day.staged, h.dir() + c.staged) << c.what;
  }
  // Refused in turn: a month's table, a day's report, a temporary file, a month 13, and a file
  // that is no table at all.
  for (const char* notADay : {"SUBM0395.DAT", "SUBD0314.LOG", "SUBD0314.DA$", "SUBD1399.DAT", "P1.NET"})
    EXPECT_FALSE(dayFilesOf(h.dir(), notADay, platform::DateTime{1995, 3, 15})) << notADay;
}

// A system record takes 18 bytes, so 17 hold none. The day is removed as empty, an earlier report
// of it stays, and no month table is started.
TEST(DayProtocol, SystemFileOf17BytesIsDeletedWithoutReport) {
  StatsHost h;
  h.put("COND0314.DAT", std::string(17, '\x01'));
  h.put("COND0314.LOG", "earlier");
  EXPECT_EQ(mergeDay(h.os, dayOf(h, "COND0314.DAT")), DayResult::Empty);
  EXPECT_EQ(h.get("COND0314.LOG"), "earlier");
  EXPECT_FALSE(h.has("CONM0395.DAT"));
  EXPECT_FALSE(h.has("COND0314.DAT"));
}

TEST(DayProtocol, SystemFileOf36BytesGivesTwoRows) {
  StatsHost h;
  const std::string day = sysRec(1, 3, 1500, 2, 2048) + sysRec(300, 1, 1, 0, 0);
  h.put("COND0314.DAT", day);
  EXPECT_EQ(mergeDay(h.os, dayOf(h, "COND0314.DAT")), DayResult::Settled);
  EXPECT_EQ(h.get("COND0314.LOG"), kSysReport);
  // The month had no table before, so its first one equals the day's records, which were already
  // in key order.
  EXPECT_EQ(h.get("CONM0395.DAT"), day);
  EXPECT_EQ(h.get("CONM0395.LOG"), kSysReport);
  // The daily table is gone, and neither a marker nor a staged table is left over once the day is
  // settled.
  EXPECT_EQ(h.files(), (std::vector<std::string>{"COND0314.LOG", "CONM0395.DAT", "CONM0395.LOG"}));
}

TEST(DayProtocol, DailyReportRowsKeepTheFileOrder) {
  StatsHost h;
  h.put("SUBD0314.DAT", subRec("B", 1, 1) + subRec("A", 2, 2));
  EXPECT_EQ(mergeDay(h.os, dayOf(h, "SUBD0314.DAT")), DayResult::Settled);
  // Destination 1 prints as Local and 2 as Thru. B stays ahead of A because the daily report
  // follows the file and does not sort.
  EXPECT_EQ(h.get("SUBD0314.LOG"), kSubHead +
                                       "      B  1      Local\r\n"
                                       "      A  2      Thru\r\n");
  // The monthly table is kept in key order.
  EXPECT_EQ(h.get("SUBM0395.DAT"), subRec("A", 2, 2) + subRec("B", 1, 1));
}

// The month's new table is the month's records with the day's added, in key
// order, whatever order the two files hold theirs in.
TEST(DayProtocol, MonthTableSumsTheDayInAnyOrder) {
  // Each case describes the same sums, so one result fits all. The last splits the month's C into
  // 1 and 1, which must be folded before the day's 1 is added.
  const struct {
    const char* what;
    std::string month, day;
  } cases[] = {
      {"both in order", subRec("A", 1, 1) + subRec("C", 1, 2), subRec("B", 2, 5) + subRec("C", 2, 1)},
      {"month out of order", subRec("C", 1, 2) + subRec("A", 1, 1), subRec("B", 2, 5) + subRec("C", 2, 1)},
      {"day out of order", subRec("A", 1, 1) + subRec("C", 1, 2), subRec("C", 2, 1) + subRec("B", 2, 5)},
      {"a key twice in the month", subRec("A", 1, 1) + subRec("C", 1, 1) + subRec("C", 1, 1),
       subRec("B", 2, 5) + subRec("C", 2, 1)},
  };
  for (const auto& c : cases) {
    StatsHost h;
    h.put("SUBM0395.DAT", c.month);
    h.put("SUBD0314.DAT", c.day);
    EXPECT_EQ(mergeDay(h.os, dayOf(h, "SUBD0314.DAT")), DayResult::Settled) << c.what;
    // C is 2 from the month and 1 from the day, 3 in all, and takes the day's destination because
    // the day is the later of the two.
    EXPECT_EQ(h.get("SUBM0395.DAT"), subRec("A", 1, 1) + subRec("B", 2, 5) + subRec("C", 2, 3)) << c.what;
  }
  StatsHost h;
  // The same for systems, with the month out of order: system 2 keeps its local pair and gains the
  // day's through pair in one record.
  h.put("CONM0395.DAT", sysRec(9, 1, 10, 0, 0) + sysRec(2, 1, 10, 0, 0));
  h.put("COND0314.DAT", sysRec(2, 0, 0, 1, 5) + sysRec(5, 1, 1, 0, 0));
  EXPECT_EQ(mergeDay(h.os, dayOf(h, "COND0314.DAT")), DayResult::Settled);
  EXPECT_EQ(h.get("CONM0395.DAT"), sysRec(2, 1, 10, 1, 5) + sysRec(5, 1, 1, 0, 0) + sysRec(9, 1, 10, 0, 0));
}

TEST(DayProtocol, MissingTableOrUncreatableReportKeepsTheDay) {
  StatsHost h;
  // Without a table there is nothing to merge, and the day is reported as kept, not as empty.
  EXPECT_EQ(mergeDay(h.os, dayOf(h, "SUBD0314.DAT")), DayResult::Kept);
  h.put("SUBD0314.DAT", subRec("A", 1, 1));
  // A directory under the report's name makes the report impossible to create.
  h.makeDir("SUBD0314.LOG");
  EXPECT_EQ(mergeDay(h.os, dayOf(h, "SUBD0314.DAT")), DayResult::Kept);
  EXPECT_FALSE(h.has("SUBM0395.DAT"));  // no report, no merge
  EXPECT_FALSE(h.has("SUBM0395.DA$"));
  // The day's table is still there unchanged, so a later roll-up can merge it.
  EXPECT_EQ(h.get("SUBD0314.DAT"), subRec("A", 1, 1));
}

// The day's report cannot be created, so B does not enter the month. The month's own report is
// written anew all the same, from the table as it stands, with A alone.
TEST(DayProtocol, AKeptDayStillBringsTheMonthsReportUpToDate) {
  StatsHost h;
  h.put("SUBM0395.DAT", subRec("A", 1, 1));
  h.put("SUBM0395.LOG", "a report of an earlier state of the month");
  h.put("SUBD0314.DAT", subRec("B", 1, 1));
  h.makeDir("SUBD0314.LOG");
  EXPECT_EQ(mergeDay(h.os, dayOf(h, "SUBD0314.DAT")), DayResult::Kept);
  EXPECT_EQ(h.get("SUBM0395.DAT"), subRec("A", 1, 1));
  EXPECT_EQ(h.get("SUBM0395.LOG"), kSubHead + "      A  1      Local\r\n");
}

TEST(DayProtocol, AMarkedDayIsSettledFromItsStagedTable) {
  StatsHost h;
  // The staged table already holds the sum, 5 from the month and 4 from the day. Settling puts it
  // in the month's place; adding the marked day once more would give 13.
  const std::string merged = subRec("A", 2, 9);
  h.put("SUBM0395.DAT", subRec("A", 1, 5));
  h.put("SUBM0395.DA$", merged);
  h.put("SUBD0314.DA%", subRec("A", 2, 4));
  EXPECT_TRUE(settleDay(h.os, dayOf(h, "SUBD0314.DA%")));
  // The marker and the staged table are both gone afterwards, so the day cannot be settled a
  // second time.
  EXPECT_EQ(h.files(), (std::vector<std::string>{"SUBM0395.DAT", "SUBM0395.LOG"}));
  EXPECT_EQ(h.get("SUBM0395.DAT"), merged);
  EXPECT_EQ(h.get("SUBM0395.LOG"), kSubHead + "      A  9      Thru\r\n");
}

TEST(DayProtocol, MonthlyReportIsReplacedWhole) {
  StatsHost h;
  // Longer than the 68 bytes of the new report, so writing over the old one without cutting it
  // would leave a tail of x.
  h.put("SUBM0395.LOG", std::string(500, 'x'));
  h.put("SUBM0395.DAT", subRec("A", 1, 1));
  EXPECT_TRUE(writeTableReport(h.os, TableKind::SubType, h.dir() + "SUBM0395.DAT"));
  EXPECT_EQ(h.get("SUBM0395.LOG"), kSubHead + "      A  1      Local\r\n");
  // A table that is not there gives false, and no empty report is created for it.
  EXPECT_FALSE(writeTableReport(h.os, TableKind::System, h.dir() + "CONM0395.DAT"));  // no such table
  EXPECT_FALSE(h.has("CONM0395.LOG"));
}

}  // namespace
}  // namespace tarvelin::testing
