// The progress lines of the second walk, against the printf format they
// stand for.
#include <gtest/gtest.h>

#include <cstdio>

#include "packets/analysis.h"

namespace tarvelin {
namespace {

std::string printfLine(uint64_t number, uint64_t live, uint16_t mainType, uint16_t minorType) {
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, "    Analyzing #%lu/%lu,  Type=%hu-%-10hu\r",
                        static_cast<unsigned long>(number), static_cast<unsigned long>(live),
                        mainType, minorType);
  return std::string(buf, static_cast<size_t>(n));
}

// The next line of `lines`, as it writes it.
std::string next(ProgressLines& lines, uint16_t mainType, uint16_t minorType) {
  char line[ProgressLines::kMaxLineBytes];
  char* end = lines.write(line, mainType, minorType);
  EXPECT_LE(static_cast<size_t>(end - line), ProgressLines::kMaxLineBytes);
  return std::string(line, end);
}

TEST(ProgressLines, ReadAsThePrintfFormat) {
  ProgressLines lines(3);
  EXPECT_EQ(next(lines, 20, 0), "    Analyzing #1/3,  Type=20-0         \r");
  EXPECT_EQ(next(lines, 3, 65535), "    Analyzing #2/3,  Type=3-65535     \r");
  EXPECT_EQ(next(lines, 64, 1234), "    Analyzing #3/3,  Type=64-1234      \r");
}

TEST(ProgressLines, CountUpThroughEveryDigitCount) {
  const uint64_t live = 1000001;
  ProgressLines lines(live);
  const uint16_t types[] = {0, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65535};
  for (uint64_t n = 1; n <= live; ++n) {
    uint16_t mainType = types[n % 10];
    uint16_t minorType = types[(n / 10) % 10];
    bool check = n < 20000 || n % 997 == 0 || (n + 1) % 10 < 3 || n > live - 5;
    std::string line = next(lines, mainType, minorType);
    if (check) {
      ASSERT_EQ(line, printfLine(n, live, mainType, minorType)) << n;
    }
  }
}

// Lines written one after another into a caller's buffer, as the walk
// gathers them, read as the printf lines one after another: what a line
// writes past its own end is written over by the next.
TEST(ProgressLines, WrittenBackToBackReadAsThePrintfLines) {
  const uint64_t live = 100001;
  ProgressLines written(live);
  std::string gathered, expected;
  char room[4 * ProgressLines::kMaxLineBytes];
  size_t used = 0;
  for (uint64_t n = 1; n <= live; ++n) {
    uint16_t mainType = static_cast<uint16_t>(n * 7919 % 65536);
    uint16_t minorType = static_cast<uint16_t>(n % 3 == 0 ? 0 : n * 104729 % 65536);
    expected += printfLine(n, live, mainType, minorType);
    if (sizeof room - used < ProgressLines::kMaxLineBytes) {
      gathered.append(room, used);
      used = 0;
    }
    char* end = written.write(room + used, mainType, minorType);
    ASSERT_LE(static_cast<size_t>(end - (room + used)), ProgressLines::kMaxLineBytes);
    used = static_cast<size_t>(end - room);
  }
  gathered.append(room, used);
  EXPECT_EQ(gathered, expected);
}

TEST(ProgressLines, WideCounts) {
  ProgressLines lines(18446744073709551615ull);
  EXPECT_EQ(next(lines, 1, 2), printfLine(1, 18446744073709551615ull, 1, 2));
  EXPECT_EQ(next(lines, 65535, 65535), printfLine(2, 18446744073709551615ull, 65535, 65535));
}

}  // namespace
}  // namespace tarvelin
