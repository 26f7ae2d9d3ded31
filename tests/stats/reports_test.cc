// The report texts and the report operations.
#include <gtest/gtest.h>

#include "stats/reports.h"
#include "stats_host.h"

namespace tarvelin::testing {
namespace {

const std::string kSubHead =
    "SubType  Msgs   Dest\r\n"
    "-------  -----  -----\r\n";
const std::string kSysHead =
    "        Local   Local   Thru    Thru    Total   Total\r\n"
    "System  Posts   KBytes  Posts   KBytes  Posts   KBytes\r\n"
    "------  ------  ------  ------  ------  ------  ------\r\n";
const std::string kSysFoot =
    "------  -----  ------  -----  ------  -----  ------\r\n\r\n"
    "Totals\r\n------\r\n";

std::string totals(unsigned long lp, unsigned long lk, unsigned long tp, unsigned long tk,
                   unsigned long ap, unsigned long ak) {
  return "Local Posts : " + std::to_string(lp) + "\r\nLocal KBytes: " + std::to_string(lk) +
         "\r\nThru Posts  : " + std::to_string(tp) + "\r\nThru KBytes : " + std::to_string(tk) +
         "\r\nTotal Posts : " + std::to_string(ap) + "\r\nTotal KBytes: " + std::to_string(ak) + "\r\n";
}

TEST(Reports, SubTypeLines) {
  std::vector<SubTrafficRecord> records{{"1", 2, 12},          {"10", 1, 3},  {"ABC", 3, 7},
                                        {"ABCDEFG", 0, 65535}, {"Z", 4, 0}, {"Y", 255, 1}};
  EXPECT_EQ(subTypeReportText(records), kSubHead +
                                            "      1  12     Thru\r\n"
                                            "     10  3      Local\r\n"
                                            "    ABC  7      Both\r\n"
                                            "ABCDEFG  65535  \r\n"
                                            "      Z  0      \r\n"
                                            "      Y  1      \r\n");
  EXPECT_EQ(subTypeReportText({}), kSubHead);
}

TEST(Reports, SystemLinesAndTotals) {
  // Totals are converted from the summed bytes: Local KBytes 2 although the
  // rows show 2 and 1.
  std::vector<SystemTrafficRecord> records{{1, 3, 1500, 2, 2048}, {300, 1, 1, 0, 0}};
  EXPECT_EQ(systemReportText(records), kSysHead +
                                           "1       3       2       2       2       5       4\r\n"
                                           "300     1       1       0       0       1       1\r\n" +
                                           kSysFoot + totals(4, 2, 2, 2, 6, 4));
}

TEST(Reports, WideNumbersAndLargeByteCounts) {
  std::vector<SystemTrafficRecord> records{{65535, 4294967295u, 4294967295u, 1234567, 1},
                                           {2, 1, 4294967295u, 0, 0}};
  EXPECT_EQ(systemReportText(records),
            kSysHead +
                "65535   4294967295  4194304  1234567  1       4296201862  4194304\r\n"
                "2       1       4194304  0       0       1       4194304\r\n" +
                kSysFoot + totals(4294967296ul, 8388608, 1234567, 1, 4296201863ul, 8388608));
}

TEST(Reports, KBytesRoundUp) {
  struct Case { uint64_t bytes, kbytes; };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{1024, 1}, Case{1025, 2},
                        Case{4294967295u, 4194304}}) {
    EXPECT_EQ(toKBytes(c.bytes), c.kbytes) << c.bytes;
  }
}

TEST(Reports, DestTexts) {
  EXPECT_EQ(destText(1), "Local");
  EXPECT_EQ(destText(2), "Thru");
  EXPECT_EQ(destText(3), "Both");
  EXPECT_EQ(destText(0), "");
}

TEST(Reports, SystemFileOf17BytesGivesNoReport) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  h.put("COND0314.DAT", std::string(17, '\x01'));
  h.put("COND0314.LOG", "earlier");
  EXPECT_EQ(writeDailySystemReport(h.os, h.network, h.dir() + "COND0314.DAT", h.os.now()),
            DailyReportResult::Empty);
  EXPECT_EQ(h.get("COND0314.LOG"), "earlier");
  EXPECT_FALSE(h.has("CONM0395.DAT"));
}

TEST(Reports, SystemFileOf36BytesGivesTwoRows) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  h.put("COND0314.DAT", sysRec(1, 3, 1500, 2, 2048) + sysRec(300, 1, 1, 0, 0));
  EXPECT_EQ(writeDailySystemReport(h.os, h.network, h.dir() + "COND0314.DAT", h.os.now()),
            DailyReportResult::Done);
  EXPECT_EQ(h.get("COND0314.LOG"), kSysHead +
                                       "1       3       2       2       2       5       4\r\n"
                                       "300     1       1       0       0       1       1\r\n" +
                                       kSysFoot + totals(4, 2, 2, 2, 6, 4));
  EXPECT_EQ(h.get("CONM0395.DAT"), h.get("COND0314.DAT"));
}

TEST(Reports, RowsKeepTheFileOrder) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  h.put("SUBD0314.DAT", subRec("B", 1, 1) + subRec("A", 2, 2));
  EXPECT_EQ(writeDailySubTypeReport(h.os, h.network, h.dir() + "SUBD0314.DAT", h.os.now()),
            DailyReportResult::Done);
  EXPECT_EQ(h.get("SUBD0314.LOG"), kSubHead +
                                       "      B  1      Local\r\n"
                                       "      A  2      Thru\r\n");
  // The monthly table is kept in key order.
  EXPECT_EQ(h.get("SUBM0395.DAT"), subRec("A", 2, 2) + subRec("B", 1, 1));
}

TEST(Reports, MissingTableOrUncreatableReportFails) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  EXPECT_EQ(writeDailySubTypeReport(h.os, h.network, h.dir() + "SUBD0314.DAT", h.os.now()),
            DailyReportResult::Failed);
  h.put("SUBD0314.DAT", subRec("A", 1, 1));
  h.makeDir("SUBD0314.LOG");
  EXPECT_EQ(writeDailySubTypeReport(h.os, h.network, h.dir() + "SUBD0314.DAT", h.os.now()),
            DailyReportResult::Failed);
  EXPECT_FALSE(h.has("SUBM0395.DAT"));  // no report, no merge
}

TEST(Reports, MonthlyReportIsReplacedWhole) {
  StatsHost h;
  h.os.set(1995, 3, 15);
  h.put("SUBM0395.LOG", std::string(500, 'x'));
  h.put("SUBM0395.DAT", subRec("A", 1, 1));
  EXPECT_TRUE(writeMonthlySubTypeReport(h.os, h.network, "SUBD0314.DAT", h.os.now()));
  EXPECT_EQ(h.get("SUBM0395.LOG"), kSubHead + "      A  1      Local\r\n");
  EXPECT_FALSE(writeMonthlySystemReport(h.os, h.network, "COND0314.DAT", h.os.now()));  // no CONM0395.DAT
  EXPECT_FALSE(h.has("CONM0395.LOG"));
}

}  // namespace
}  // namespace tarvelin::testing
