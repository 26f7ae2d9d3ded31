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

TEST(ProgressLines, ReadAsThePrintfFormat) {
  ProgressLines lines(3);
  EXPECT_EQ(lines.next(20, 0), "    Analyzing #1/3,  Type=20-0         \r");
  EXPECT_EQ(lines.next(3, 65535), "    Analyzing #2/3,  Type=3-65535     \r");
  EXPECT_EQ(lines.next(64, 1234), "    Analyzing #3/3,  Type=64-1234      \r");
}

TEST(ProgressLines, CountUpThroughEveryDigitCount) {
  const uint64_t live = 1000001;
  ProgressLines lines(live);
  const uint16_t types[] = {0, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65535};
  for (uint64_t n = 1; n <= live; ++n) {
    uint16_t mainType = types[n % 10];
    uint16_t minorType = types[(n / 10) % 10];
    bool check = n < 20000 || n % 997 == 0 || (n + 1) % 10 < 3 || n > live - 5;
    std::string_view line = lines.next(mainType, minorType);
    if (check) {
      ASSERT_EQ(line, printfLine(n, live, mainType, minorType)) << n;
    }
  }
  EXPECT_EQ(lines.number(), live + 1);
}

// Lines written into a caller's buffer, many after one another as the walk
// gathers them, read as the lines next() gives, through every digit count
// of the number.
TEST(ProgressLines, WrittenIntoABufferReadAsNext) {
  const uint64_t live = 100001;
  ProgressLines asNext(live);
  ProgressLines written(live);
  std::string gathered, expected;
  char room[4 * ProgressLines::kMaxLineBytes];
  size_t used = 0;
  for (uint64_t n = 1; n <= live; ++n) {
    uint16_t mainType = static_cast<uint16_t>(n * 7919 % 65536);
    uint16_t minorType = static_cast<uint16_t>(n % 3 == 0 ? 0 : n * 104729 % 65536);
    expected += asNext.next(mainType, minorType);
    if (sizeof room - used < ProgressLines::kMaxLineBytes) {
      gathered.append(room, used);
      used = 0;
    }
    char* end = written.writeNext(room + used, mainType, minorType);
    ASSERT_LE(static_cast<size_t>(end - (room + used)), ProgressLines::kMaxLineBytes);
    used = static_cast<size_t>(end - room);
  }
  gathered.append(room, used);
  EXPECT_EQ(gathered, expected);
  EXPECT_EQ(written.number(), live + 1);
  ProgressLines wide(18446744073709551615ull);
  char line[ProgressLines::kMaxLineBytes];
  char* end = wide.writeNext(line, 65535, 65535);
  EXPECT_EQ(std::string(line, end), printfLine(1, 18446744073709551615ull, 65535, 65535));
}

// A caller may take lines both ways on one counter: each line carries the
// number that comes next, whichever way the line before was taken, across
// the hundreds and the digit counts.
TEST(ProgressLines, NextAndWriteNextTakeTurns) {
  const uint64_t live = 12345;
  ProgressLines lines(live);
  char line[ProgressLines::kMaxLineBytes];
  for (uint64_t n = 1; n <= live; ++n) {
    const uint16_t mainType = static_cast<uint16_t>(n % 65), minorType = static_cast<uint16_t>(n * 31 % 65536);
    // Runs of 1 to 7 lines each way.
    const bool written = (n / (1 + n % 7)) % 2 == 0;
    std::string got = written ? std::string(line, lines.writeNext(line, mainType, minorType))
                              : std::string(lines.next(mainType, minorType));
    ASSERT_EQ(got, printfLine(n, live, mainType, minorType)) << n << (written ? " written" : " next");
  }
  EXPECT_EQ(lines.number(), live + 1);
}

TEST(ProgressLines, WideCounts) {
  ProgressLines lines(18446744073709551615ull);
  EXPECT_EQ(lines.next(1, 2), printfLine(1, 18446744073709551615ull, 1, 2));
}

}  // namespace
}  // namespace tarvelin
