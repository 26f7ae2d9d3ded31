// Reading the reports back: everything the meter writes reads back to its
// figures, and damaged lines are left out and named.
#include "viewer/report_parse.h"

#include <gtest/gtest.h>

#include <random>

#include "viewer/viewer_fixture.h"

namespace tarvelin::viewer {
namespace {

using namespace testing;

// The fixed seed makes each run draw the same 200 tables, so a failure can be repeated. Row counts
// run from 0 to 29, which brings in empty reports too.
TEST(ReportParse, SubTypeReportsReadBack) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<SubTrafficRecord> records;
    int n = static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) {
      std::string name;
      int len = static_cast<int>(rng() % 8);
      // Characters run from '!' (33) to '~' (126), so a name never holds the blank that pads the
      // columns; a length of 0 gives an empty name.
      for (int k = 0; k < len; ++k) name += static_cast<char>('!' + rng() % 94);
      records.push_back({name, static_cast<uint8_t>(rng() % 6), static_cast<uint16_t>(rng())});
    }
    ParsedSubTypeReport parsed = parseSubTypeReport(subTypeReport(records));
    ASSERT_TRUE(parsed.recognised);
    // The message after << is evaluated only when the expectation fails, so faults[0] is not
    // touched while the list is empty.
    EXPECT_TRUE(parsed.faults.empty()) << parsed.faults[0];
    EXPECT_EQ(parsed.rows, subTypeRows(records));
  }
}

TEST(ReportParse, SystemReportsReadBack) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<SystemTrafficRecord> records;
    int n = static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) {
      // About one record in four draws from the full 32-bit range, the rest below 5000, so both
      // overlong columns and ordinary ones are read back.
      bool huge = rng() % 4 == 0;
      auto v = [&] { return huge ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(rng() % 5000); };
      records.push_back({static_cast<uint16_t>(rng()), v(), v(), v(), v()});
    }
    ParsedSystemReport parsed = parseSystemReport(systemReport(records));
    ASSERT_TRUE(parsed.recognised);
    EXPECT_TRUE(parsed.faults.empty()) << parsed.faults[0];
    EXPECT_EQ(parsed.rows, systemRows(records));
    ASSERT_TRUE(parsed.totals);
    EXPECT_EQ(*parsed.totals, systemTotals(records));
  }
}

TEST(ReportParse, TheExampleOfTheTotals) {
  std::vector<SystemTrafficRecord> records{{1, 3, 1500, 2, 2048}, {300, 1, 1, 0, 0}};
  ParsedSystemReport parsed = parseSystemReport(systemReport(records));
  ASSERT_TRUE(parsed.totals);
  // Local bytes are 1500 + 1 = 1501, rounded up to 2 KB; all bytes are 3549, giving 4 KB. The next
  // line adds rows already rounded instead: 2 + 1 = 3 local and 4 + 1 = 5 in all.
  EXPECT_EQ(*parsed.totals, (SystemTotals{4, 2, 2, 2, 4}));
  EXPECT_EQ(sumRows(parsed.rows), (SystemTotals{4, 3, 2, 2, 5}));
}

TEST(ReportParse, NotAReport) {
  EXPECT_FALSE(parseSubTypeReport("").recognised);
  EXPECT_FALSE(parseSubTypeReport("garbage\r\n").recognised);
  // An empty table still has its headings, and these decide: each parser refuses the other's
  // report but accepts its own without rows.
  EXPECT_FALSE(parseSystemReport(subTypeReport({})).recognised);
  EXPECT_FALSE(parseSubTypeReport(systemReport({})).recognised);
  EXPECT_TRUE(parseSubTypeReport(subTypeReport({})).recognised);
}

TEST(ReportParse, DamagedSubTypeLinesAreLeftOut) {
  std::string text = subTypeReport(std::vector<SubTrafficRecord>{{"1", 1, 4}, {"2", 2, 5}});
  text += "garbage line\r\n";
  text += "      3  99999  Thru\r\n";  // above 65535
  text += "      4  12     Nowhere\r\n";
  text += "      5  12Thru\r\n";
  // The explicit length is needed because the text starts with a zero byte, where a plain literal
  // would end.
  text += std::string("\0\0\0\xFF", 4) + "\r\n";
  text += "      6  7      Both";  // cut short at the end: still whole
  ParsedSubTypeReport parsed = parseSubTypeReport(text);
  ASSERT_TRUE(parsed.recognised);
  // A row holds name, count, destination, while a record holds name, destination, count: {"1", 1,
  // 4} comes back as {"1", 4, 1}.
  EXPECT_EQ(parsed.rows, (std::vector<SubTypeRow>{{"1", 4, 1}, {"2", 5, 2}, {"6", 7, 3}}));
  ASSERT_EQ(parsed.faults.size(), 5u);
  EXPECT_EQ(parsed.faults[0], "line 5: not a sub-type line");
}

TEST(ReportParse, DamagedSystemReports) {
  std::vector<SystemTrafficRecord> records{{1, 3, 1500, 2, 2048}, {300, 1, 1, 0, 0}};
  std::string text = systemReport(records);
  // A row whose totals do not add up, and one with a number too large.
  std::string bad = text;
  // The first row claims 5 posts where 1 + 1 makes 2; the last fails on its system number alone,
  // being above 65535. The insertion relies on the rule's first match standing below the good
  // rows.
  bad.insert(bad.find("------  -----  ------"), "9       1       1       1       1       5       2\r\n"
                                         "10      99999999999999999999999 1 1 1 1 1\r\n"
                                         "70000   1       1       1       1       2       2\r\n");
  ParsedSystemReport parsed = parseSystemReport(bad);
  EXPECT_EQ(parsed.rows.size(), 2u);
  EXPECT_EQ(parsed.faults.size(), 3u);
  EXPECT_TRUE(parsed.totals);

  // Cut off inside the totals, and before the closing rule.
  ParsedSystemReport cut = parseSystemReport(text.substr(0, text.find("Thru Posts  :")));
  // Rows already read are kept when the totals are cut off; only the totals stay unset.
  EXPECT_EQ(cut.rows.size(), 2u);
  EXPECT_FALSE(cut.totals);
  ASSERT_EQ(cut.faults.size(), 1u);
  EXPECT_EQ(cut.faults[0], "the totals block is incomplete");
  ParsedSystemReport noRule = parseSystemReport(text.substr(0, text.find("------  -----  ------")));
  EXPECT_EQ(noRule.rows.size(), 2u);
  EXPECT_FALSE(noRule.totals);
  EXPECT_EQ(noRule.faults[0], "the closing rule and the totals are missing");
}

TEST(ReportParse, LineFeedsAloneAreReadToo) {
  std::string text = "SubType  Msgs   Dest\n-------  -----  -----\n    ABC  7      Local\n";
  ParsedSubTypeReport parsed = parseSubTypeReport(text);
  EXPECT_EQ(parsed.rows, (std::vector<SubTypeRow>{{"ABC", 7, 1}}));
}

}  // namespace
}  // namespace tarvelin::viewer
