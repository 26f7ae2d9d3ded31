// Gathering a network directory's traffic: days from tables and reports,
// months, the years that the names leave out, the busiest, and damage.
#include "viewer/network_traffic.h"

#include <gtest/gtest.h>

#include "common/format.h"
#include "platform/posix_platform.h"
#include "viewer/viewer_fixture.h"

namespace tarvelin::viewer {
namespace {

using namespace testing;
using tarvelin::testing::TempHost;

platform::DateTime date(int y, int m, int d) {
  platform::DateTime t;
  t.year = y;
  t.month = m;
  t.day = d;
  return t;
}

struct Net {
  platform::PosixPlatform os;
  TempHost host;
  Net() { host.makeDir("NET"); }
  std::string dir() const { return host.path("NET/"); }
  void write(const std::string& name, const std::string& bytes) const { host.write("NET/" + name, bytes); }
};

const Period* find(const std::vector<Period>& ps, int y, int m, int d) {
  for (const auto& p : ps) {
    if (p.year == y && p.month == m && p.day == d) return &p;
  }
  return nullptr;
}

TEST(NetworkTraffic, DaysFromReportsAndTodaysTables) {
  Net net;
  std::vector<SystemTrafficRecord> sysA{{1, 3, 1500, 2, 2048}, {300, 1, 1, 0, 0}};
  std::vector<SubTrafficRecord> subA{{"1", 2, 12}, {"GENERAL", 1, 3}};
  net.write("COND0304.LOG", systemReport(sysA));
  net.write("SUBD0304.LOG", subTypeReport(subA));
  std::vector<SystemTrafficRecord> sysB{{1, 10, 10240, 0, 0}};
  net.write("COND0305.DAT", systemTable(sysB));
  net.write("subd0305.dat", subTable({{"1", 1, 4}}));
  net.write("P1.NET", "not a statistics file");
  net.write("SUBDX.LOG", "left alone");
  Problems problems;
  NetworkTraffic t = gatherTraffic(net.os, net.dir(), date(2025, 3, 5), problems);
  EXPECT_TRUE(problems.empty()) << problems.items()[0].message;
  ASSERT_EQ(t.days.size(), 2u);
  const Period& d4 = t.days[0];
  EXPECT_EQ(d4.day, 4);
  EXPECT_FALSE(d4.pending);
  EXPECT_EQ(d4.totals, (SystemTotals{4, 2, 2, 2, 4}));
  EXPECT_EQ(d4.subTypes, subTypeRows(subA));
  const Period& d5 = t.days[1];
  EXPECT_TRUE(d5.pending);
  EXPECT_EQ(d5.totals, (SystemTotals{10, 10, 0, 0, 10}));
  EXPECT_EQ(d5.subTypes, (std::vector<SubTypeRow>{{"1", 4, 1}}));
  // Today's tables belong to the month already, though no monthly file is there.
  ASSERT_EQ(t.months.size(), 1u);
  EXPECT_TRUE(t.months[0].pending);
  EXPECT_EQ(t.months[0].totals, d5.totals);
  EXPECT_EQ(t.overall, d5.totals);
  // Only the statistics files are noted.
  ASSERT_EQ(t.files.size(), 4u);
  EXPECT_EQ(t.files[0].name, "COND0304.LOG");
  EXPECT_EQ(t.files[0].use, "day 2025-03-04, systems");
  EXPECT_EQ(t.files[3].name, "subd0305.dat");
  EXPECT_EQ(t.files[3].use, "day 2025-03-05, sub-types");
}

TEST(NetworkTraffic, YearsFromTheReferenceDate) {
  Net net;
  std::vector<SystemTrafficRecord> one{{1, 1, 1, 0, 0}};
  for (const char* name : {"COND1231.LOG", "COND0101.LOG", "COND0105.LOG"}) net.write(name, systemReport(one));
  for (const char* name : {"CONM1299.LOG", "CONM1224.LOG", "CONM0125.LOG", "CONM0625.LOG"})
    net.write(name, systemReport(one));
  Problems problems;
  NetworkTraffic t = gatherTraffic(net.os, net.dir(), date(2025, 1, 2), problems);
  // Days after the reference date lie in the year before it.
  ASSERT_EQ(t.days.size(), 3u);
  EXPECT_TRUE(find(t.days, 2024, 1, 5));
  EXPECT_TRUE(find(t.days, 2024, 12, 31));
  EXPECT_TRUE(find(t.days, 2025, 1, 1));
  EXPECT_EQ(t.days.front().month, 1);
  EXPECT_EQ(t.days.front().year, 2024);
  // Months in the century that puts them at or before the reference year.
  ASSERT_EQ(t.months.size(), 4u);
  EXPECT_EQ(t.months[0].year, 1999);
  EXPECT_EQ(t.months[1].year, 2024);
  EXPECT_TRUE(find(t.months, 2025, 1, 0));
  EXPECT_TRUE(find(t.months, 2025, 6, 0));
}

TEST(NetworkTraffic, TablesBeforeReportsAndPendingDaysIntoTheirMonth) {
  Net net;
  std::vector<SystemTrafficRecord> month{{1, 100, 102400, 50, 0}, {2, 1, 1, 1, 1}};
  net.write("CONM0325.DAT", systemTable(month));
  net.write("CONM0325.LOG", systemReport({}));  // older than the table; not read
  net.write("SUBM0325.DAT", subTable({{"1", 1, 100}, {"2", 2, 5}}));
  net.write("CONM0225.LOG", systemReport(std::vector<SystemTrafficRecord>{{1, 7, 0, 3, 0}}));
  net.write("COND0305.DAT", systemTable({{2, 9, 0, 0, 0}, {5, 0, 0, 4, 4096}}));
  net.write("SUBD0305.DAT", subTable({{"2", 1, 10}, {"3", 1, 1}}));
  Problems problems;
  NetworkTraffic t = gatherTraffic(net.os, net.dir(), date(2025, 3, 5), problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(t.months.size(), 2u);
  const Period& march = t.months[1];
  EXPECT_TRUE(march.pending);
  EXPECT_EQ(march.totals, (SystemTotals{110, 101, 55, 5, 105}));
  EXPECT_EQ(march.subTypes, (std::vector<SubTypeRow>{{"1", 100, 1}, {"2", 15, 1}, {"3", 1, 1}}));
  EXPECT_EQ(march.sources, (std::vector<std::string>{"SUBM0325.DAT", "CONM0325.DAT", "SUBD0305.DAT", "COND0305.DAT"}));
  // Busiest over both months: system 1 with 160 posts, then 2 (11), then 5 (4).
  ASSERT_EQ(t.systems.size(), 3u);
  EXPECT_EQ(t.systems[0].system, 1);
  EXPECT_EQ(t.systems[0].localPosts, 107u);
  EXPECT_EQ(t.systems[1].system, 2);
  EXPECT_EQ(t.systems[2].system, 5);
  EXPECT_EQ(t.subTypes.front().name, "1");
  bool noted = false;
  for (const auto& f : t.files) {
    if (f.name == "CONM0325.LOG") noted = f.use == "not needed: the table CONM0325.DAT is still there";
  }
  EXPECT_TRUE(noted);
}

TEST(NetworkTraffic, DamagedFilesAreLeftOutAndNamed) {
  Net net;
  net.write("COND0301.LOG", "garbage\r\n");
  net.write("COND0302.DAT", "short");
  net.write("COND0302.LOG", systemReport(std::vector<SystemTrafficRecord>{{4, 2, 0, 0, 0}}));
  std::string cut = systemReport(std::vector<SystemTrafficRecord>{{4, 2, 0, 0, 0}, {6, 1, 0, 0, 0}});
  net.write("COND0303.LOG", cut.substr(0, cut.find("Local Posts")) + "garbage row\r\n");
  net.write("SUBD0303.DAT", subTable({{"1", 1, 1}}) + "xx");
  net.host.makeDir("NET/SUBD0304.DAT");  // a directory of that name: not a file
  Problems problems;
  NetworkTraffic t = gatherTraffic(net.os, net.dir(), date(2025, 3, 5), problems);
  EXPECT_EQ(problems.worst(), kExitUnrecognised);
  // 0302 falls back on its report; 0303 has what its files hold.
  ASSERT_EQ(t.days.size(), 2u);
  EXPECT_EQ(t.days[0].day, 2);
  EXPECT_EQ(t.days[0].totals.localPosts, 2u);
  EXPECT_EQ(t.days[0].sources, (std::vector<std::string>{"COND0302.LOG"}));
  EXPECT_EQ(t.days[1].totals.localPosts, 3u);  // rows summed: the totals are lost
  EXPECT_EQ(t.days[1].subTypes.size(), 1u);
  int problemsNoted = 0;
  for (const auto& f : t.files) problemsNoted += f.problem;
  EXPECT_EQ(problemsNoted, 4);
  EXPECT_EQ(t.files[0].use, "left out: not a system report");
}

// A month that a day not rolled up yet joins is read before the days; its
// problems still come in its turn, after every day's.
TEST(NetworkTraffic, AMonthReadAheadTellsItsProblemsInTurn) {
  Net net;
  net.write("COND0301.LOG", "garbage\r\n");
  net.write("COND0305.DAT", systemTable({{1, 2, 2048, 0, 0}}));
  net.write("CONM0225.LOG", "garbage\r\n");
  net.write("CONM0325.DAT", "short");
  net.write("CONM0325.LOG", "garbage\r\n");
  Problems problems;
  NetworkTraffic t = gatherTraffic(net.os, net.dir(), date(2025, 3, 5), problems);
  std::vector<std::string> messages;
  for (const auto& item : problems.items()) messages.push_back(item.message);
  std::string dir = net.dir();
  EXPECT_EQ(messages, (std::vector<std::string>{
                          dir + "COND0301.LOG: not a system report",
                          dir + "CONM0225.LOG: not a system report",
                          dir + "CONM0325.DAT: 5 bytes, not one whole 18-byte record; the meter writes no report for it",
                          dir + "CONM0325.LOG: not a system report",
                      }));
  // March is its pending day alone.
  ASSERT_EQ(t.months.size(), 1u);
  EXPECT_EQ(t.months[0].sources, (std::vector<std::string>{"COND0305.DAT"}));
  EXPECT_EQ(t.months[0].totals, (SystemTotals{2, 2, 0, 0, 2}));
}

// The busiest are over the months once one is on record, even when the
// only month is made of a day not rolled up yet: an earlier day read from
// its report counts in its own period, not in the busiest.
TEST(NetworkTraffic, TheBusiestAreTheMonthsOnceOneIsOnRecord) {
  struct Case {
    const char* name;
    bool pendingDay;
    std::vector<uint16_t> busiest;
  };
  for (const Case& c : std::vector<Case>{{"a day not rolled up yet", true, {9}}, {"reports alone", false, {9, 7}}}) {
    Net net;
    net.write("COND0301.LOG", systemReport(std::vector<SystemTrafficRecord>{{7, 5, 0, 0, 0}}));
    std::vector<SystemTrafficRecord> day5{{9, 6, 0, 0, 0}};
    net.write(c.pendingDay ? "COND0305.DAT" : "COND0305.LOG", c.pendingDay ? systemTable(day5) : systemReport(day5));
    for (PeriodRows rows : {PeriodRows::Keep, PeriodRows::Drop}) {
      Problems problems;
      NetworkTraffic t = gatherTraffic(net.os, net.dir(), date(2025, 3, 5), problems, rows);
      EXPECT_TRUE(problems.empty()) << c.name;
      EXPECT_EQ(t.months.size(), c.pendingDay ? 1u : 0u) << c.name;
      std::vector<uint16_t> busiest;
      for (const auto& s : t.systems) busiest.push_back(s.system);
      EXPECT_EQ(busiest, c.busiest) << c.name;
      EXPECT_EQ(t.overall.localPosts, c.pendingDay ? 6u : 11u) << c.name;
    }
  }
}

// The page gathers without the periods' rows: every figure it shows is the
// same as with them. A month whose report lost its bytes takes the
// kilobytes of each pending day in turn (3 + 1 + 1), not of the days'
// bytes summed first (3 + 1).
TEST(NetworkTraffic, ThePageDropsThePeriodsRowsAndKeepsEverySum) {
  Net net;
  net.write("CONM0225.LOG", systemReport(std::vector<SystemTrafficRecord>{{1, 2, 2048, 0, 0}}));
  net.write("SUBM0225.DAT", subTable({{"A", 1, 4}, {"B", 2, 1}}));
  net.write("CONM0325.LOG", systemReport(std::vector<SystemTrafficRecord>{{1, 3, 3000, 0, 0}}));
  net.write("COND0303.LOG", systemReport(std::vector<SystemTrafficRecord>{{2, 50, 0, 0, 0}}));
  net.write("SUBD0303.LOG", subTypeReport({{"LONGER", 1, 2}}));
  net.write("COND0304.DAT", systemTable({{1, 1, 100, 0, 0}}));
  net.write("COND0305.DAT", systemTable({{1, 1, 100, 0, 0}, {4, 0, 0, 1, 1}}));
  net.write("SUBD0305.DAT", subTable({{"B", 1, 3}, {"C", 3, 1}}));
  Problems keptProblems, droppedProblems;
  NetworkTraffic kept = gatherTraffic(net.os, net.dir(), date(2025, 3, 5), keptProblems, PeriodRows::Keep);
  NetworkTraffic dropped = gatherTraffic(net.os, net.dir(), date(2025, 3, 5), droppedProblems, PeriodRows::Drop);
  EXPECT_TRUE(keptProblems.empty());
  EXPECT_TRUE(droppedProblems.empty());

  ASSERT_EQ(kept.months.size(), 2u);
  const Period& march = kept.months[1];
  EXPECT_EQ(march.totals, (SystemTotals{5, 5, 1, 1, 5}));
  ASSERT_EQ(march.systems.size(), 2u);
  EXPECT_EQ(march.systems[0].system, 1);
  EXPECT_EQ(march.systems[0].localKBytes, 5u);
  EXPECT_EQ(march.subTypes, (std::vector<SubTypeRow>{{"B", 3, 1}, {"C", 1, 3}}));
  std::vector<std::pair<uint16_t, uint64_t>> systems;
  for (const auto& s : kept.systems) systems.push_back({s.system, s.localKBytes});
  EXPECT_EQ(systems, (std::vector<std::pair<uint16_t, uint64_t>>{{1, 7}, {4, 0}}));
  EXPECT_EQ(kept.subTypes, (std::vector<SubTypeRow>{{"A", 4, 1}, {"B", 4, 1}, {"C", 1, 3}}));

  for (const auto& lists : {std::pair{&kept.days, &dropped.days}, std::pair{&kept.months, &dropped.months}}) {
    ASSERT_EQ(lists.first->size(), lists.second->size());
    for (size_t i = 0; i < lists.first->size(); ++i) {
      const Period& k = (*lists.first)[i];
      const Period& d = (*lists.second)[i];
      std::string at = format("%04d-%02d-%02d", k.year, k.month, k.day);
      EXPECT_EQ(std::tie(d.year, d.month, d.day), std::tie(k.year, k.month, k.day)) << at;
      EXPECT_EQ(d.totals, k.totals) << at;
      EXPECT_EQ(d.totals.bytesKnown, k.totals.bytesKnown) << at;
      EXPECT_EQ(d.sources, k.sources) << at;
      EXPECT_EQ(d.pending, k.pending) << at;
      EXPECT_EQ(d.haveSubTypes, k.haveSubTypes) << at;
      EXPECT_EQ(d.haveSystems, k.haveSystems) << at;
      EXPECT_EQ(k.subTypeCount, k.subTypes.size()) << at;
      EXPECT_EQ(d.subTypeCount, k.subTypeCount) << at;
      EXPECT_TRUE(d.subTypes.empty() && d.systems.empty()) << at;
    }
  }
  EXPECT_EQ(dropped.subTypes, kept.subTypes);
  EXPECT_EQ(dropped.systems, kept.systems);
  EXPECT_EQ(dropped.overall, kept.overall);
  ASSERT_EQ(dropped.files.size(), kept.files.size());
  for (size_t i = 0; i < kept.files.size(); ++i) {
    EXPECT_EQ(dropped.files[i].name, kept.files[i].name);
    EXPECT_EQ(dropped.files[i].use, kept.files[i].use);
  }
}

// The tallies: sums by key in the order first met, the latest dest, a
// table's records as its rows (a dest out of range shown as none), names
// longer than a record holds by their text, and a row whose bytes are lost
// taking kilobytes from then on.
TEST(NetworkTraffic, TalliesAddUpByKey) {
  SubTypeTally subs;
  subs.add(std::vector<SubTypeRow>{{"A", 1, 1}, {"B", 2, 1}, {"C", 3, 2}});
  subs.addTable(asBytes(subTable({{"B", 2, 5}, {"A", 3, 1}, {"D", 9, 4}})));
  subs.add(std::vector<SubTypeRow>{{"LONGNAME", 1, 1}, {"LONGNAME", 2, 2}, {"C", 1, 0}});
  EXPECT_EQ(subs.size(), 5u);
  EXPECT_EQ(subs.take(), (std::vector<SubTypeRow>{{"A", 2, 3}, {"B", 7, 2}, {"C", 4, 0}, {"D", 4, 0}, {"LONGNAME", 3, 2}}));
  EXPECT_EQ(subs.size(), 0u);
  subs.add(std::vector<SubTypeRow>{{"B", 1, 1}});
  EXPECT_EQ(subs.take(), (std::vector<SubTypeRow>{{"B", 1, 1}}));

  SystemTally systems;
  systems.addTable(asBytes(systemTable({{5, 1, 1000, 0, 0}})));
  systems.addTable(asBytes(systemTable({{5, 1, 1000, 0, 0}, {6, 0, 0, 1, 1}})));
  SystemRow report;
  static_cast<SystemTotals&>(report) = {1, 7, 0, 0, 7, false};
  report.system = 5;
  systems.add(std::vector<SystemRow>{report});
  systems.addTable(asBytes(systemTable({{5, 1, 1000, 0, 0}})));
  std::vector<SystemRow> rows = systems.take();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].system, 5);
  EXPECT_EQ(static_cast<const SystemTotals&>(rows[0]), (SystemTotals{4, 10, 0, 0, 10}));  // 2 + 7 + 1
  EXPECT_FALSE(rows[0].bytesKnown);
  EXPECT_EQ(rows[1].system, 6);
  EXPECT_EQ(static_cast<const SystemTotals&>(rows[1]), (SystemTotals{0, 0, 1, 1, 1}));
}

TEST(NetworkTraffic, MissingDirectory) {
  Net net;
  Problems problems;
  EXPECT_FALSE(gatherTraffic(net.os, net.host.path("NOPE"), date(2025, 3, 5), problems).directoryRead);
  EXPECT_EQ(problems.worst(), kExitUnreadable);
  EXPECT_NE(problems.items()[0].message.find("no such directory"), std::string::npos);
  Problems file;
  net.write("F", "x");
  gatherTraffic(net.os, net.host.path("NET/F"), date(2025, 3, 5), file);
  EXPECT_NE(file.items()[0].message.find("not a directory"), std::string::npos);
}

TEST(NetworkTraffic, EmptyDirectory) {
  Net net;
  Problems problems;
  NetworkTraffic t = gatherTraffic(net.os, net.dir(), date(2025, 3, 5), problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(t.directoryRead);
  EXPECT_TRUE(t.days.empty());
  EXPECT_TRUE(t.months.empty());
  EXPECT_TRUE(t.files.empty());
}

}  // namespace
}  // namespace tarvelin::viewer
