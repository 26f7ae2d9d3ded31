// The report texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "stats/reports.h"
#include "support/traffic_builder.h"

namespace tarvelin::testing {
namespace {

// Pins down the sub-type and system reports in three ways: exact text for chosen records,
// agreement with the test builders' own layout over random records, and the same text again when
// it is drawn piece by piece through a buffer. The exact cases join the fixed headings below to
// hand-written rows and, for systems, to the foot and totals(). Rows keep the order of the records
// given, with sub-type names right-aligned and numbers left-aligned.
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

// The total pair is passed in rather than added up here, because rounded KBytes do not add:
// 8388608 local and 1 thru KBytes can still total 8388608.
std::string totals(unsigned long lp, unsigned long lk, unsigned long tp, unsigned long tk,
                   unsigned long ap, unsigned long ak) {
  return "Local Posts : " + std::to_string(lp) + "\r\nLocal KBytes: " + std::to_string(lk) +
         "\r\nThru Posts  : " + std::to_string(tp) + "\r\nThru KBytes : " + std::to_string(tk) +
         "\r\nTotal Posts : " + std::to_string(ap) + "\r\nTotal KBytes: " + std::to_string(ak) + "\r\n";
}

TEST(Reports, SubTypeLines) {
  // Dests 0 and 255 stand for values without a text: their rows keep the padding after the count
  // and end there.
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
  // The first row's total is 4294967295 + 1 bytes, exactly 4194304 KBytes, where adding the
  // rounded columns would give 4194305. Its posts sum to 4296201862, past 32 bits, and a number
  // wider than its column pushes the later ones right.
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
  // 1025 is one byte over a KByte and gives 2; 4294967295 is one byte short of 4194304 * 1024 and
  // gives 4194304.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{1024, 1}, Case{1025, 2},
                        Case{4294967295u, 4194304}}) {
    EXPECT_EQ(toKBytes(c.bytes), c.kbytes) << c.bytes;
  }
}

// Over many records of every width (names cut at seven bytes or at a zero
// byte, counts at their largest, dests outside the three) the reports read
// as the layout the test builders write.
TEST(Reports, LinesOfEveryWidthReadAsTheLayout) {
  // The fixed seed draws the same numbers on each run, so a failure can be repeated.
  std::mt19937 rng(15);
  std::vector<SubTrafficRecord> subs;
  std::vector<SystemTrafficRecord> systems;
  // Values on both sides of a change in digit count, such as 999999, which fills a six-character
  // column, and 1000000, which overflows it.
  const uint32_t edges[] = {0, 1, 9, 10, 99999, 100000, 999999, 1000000, 0xFFFFFFFF};
  for (int i = 0; i < 2000; ++i) {
    std::string name(rng() % 10, 'A');
    for (auto& c : name) c = static_cast<char>(rng() % 3 == 0 ? '0' + rng() % 10 : 'A' + rng() % 26);
    // The empty check also keeps the modulo from dividing by zero.
    if (i % 50 == 0 && !name.empty()) name[rng() % name.size()] = '\0';  // a zero byte ends the text
    // The cast wraps draws above 65535, so 65536 becomes 0; dests run from 0 to 4.
    subs.push_back({name, static_cast<uint8_t>(rng() % 5), static_cast<uint16_t>(i % 9 == 0 ? 65535 : rng() % 70000)});
    // Called once per field, so a record from the edges mixes narrow and wide columns.
    auto pick = [&] { return i % 3 == 0 ? edges[rng() % std::size(edges)] : static_cast<uint32_t>(rng()); };
    systems.push_back({static_cast<uint16_t>(rng()), pick(), pick(), pick(), pick()});
  }
  EXPECT_EQ(subTypeReportText(subs), subTypeReport(subs));
  EXPECT_EQ(systemReportText(systems), systemReport(systems));
}

// The pieces a report is written in, whatever their room, are whole lines
// that join into the report's text; a room too small for a line fails them.
TEST(Reports, PiecesAreWholeLinesOfTheText) {
  std::mt19937 rng(27);
  std::vector<SubTrafficRecord> subs;
  std::vector<SystemTrafficRecord> systems;
  for (int i = 0; i < 3000; ++i) {
    subs.push_back({std::string(1 + rng() % 7, static_cast<char>('A' + rng() % 26)), static_cast<uint8_t>(rng() % 4),
                    static_cast<uint16_t>(rng())});
    systems.push_back({static_cast<uint16_t>(i), static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
                       static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())});
  }
  // Calls the writer with the same buffer until it returns 0 for the end or a negative number for
  // failure; a failure reports how many bytes had been joined by then.
  auto joined = [](const ContentPieces& pieces, size_t roomSize) {
    std::vector<uint8_t> room(roomSize);
    std::string text;
    for (;;) {
      int64_t n = pieces(room);
      if (n <= 0) return n == 0 ? text : "failed after " + std::to_string(text.size());
      // Only the first n bytes belong to this piece; the rest of the room may hold bytes of an
      // earlier one.
      std::string piece(room.begin(), room.begin() + n);
      EXPECT_EQ(piece.substr(piece.size() - 2), "\r\n") << roomSize;
      text += piece;
    }
  };
  // 3000 sub-type rows of at least 18 bytes make 54000, so even the largest room needs several
  // pieces.
  for (size_t roomSize : {1024, 1500, 4096, 32 * 1024}) {
    EXPECT_EQ(joined(subTypeReportPieces(subs), roomSize), subTypeReport(subs)) << roomSize;
    EXPECT_EQ(joined(systemReportPieces(systems), roomSize), systemReport(systems)) << roomSize;
  }
  // The failure comes on the first call, before any piece is handed over.
  EXPECT_EQ(joined(systemReportPieces(systems), 100), "failed after 0");
}

TEST(Reports, DestTexts) {
  EXPECT_EQ(destText(1), "Local");
  EXPECT_EQ(destText(2), "Thru");
  EXPECT_EQ(destText(3), "Both");
  EXPECT_EQ(destText(0), "");
}

}  // namespace
}  // namespace tarvelin::testing
