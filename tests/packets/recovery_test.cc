// The repair of a damaged chain: the search of its window, the deleted
// header it writes, its console line and its log lines.
#include <gtest/gtest.h>

#include "packets/packet_header.h"
#include "packets/recovery.h"
#include "packets/packet_fixture.h"
#include "support/case_name.h"
#include "support/packet_builder.h"

namespace tarvelin::testing {
namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct SearchCase {
  const char* what;
  std::string window;  // the bytes after the damaged header
  uint64_t restOfFile;  // bytes from the window's start to the end of the file
  bool found;
  uint64_t skipped;
  bool toEnd;
};

class Search : public ::testing::TestWithParam<SearchCase> {};

TEST_P(Search, FindsTheFirstWholeValidHeader) {
  const SearchCase& c = GetParam();
  const uint64_t start = 1000;
  RecoverySearch r = searchRecoveryWindow(bytes(c.window), start, start + c.restOfFile);
  EXPECT_EQ(r.found, c.found) << c.what;
  EXPECT_EQ(r.skipped, c.skipped) << c.what;
  EXPECT_EQ(r.toEnd, c.toEnd) << c.what;
}

const std::string kMail = packet(mailPacket(2, 0, "hello"));
const std::string kLong = packet(mailPacket(2, 0, std::string(20, 'b')));
const std::string kHeaderOnly = packet(mailPacket(2, 0));

INSTANTIATE_TEST_SUITE_P(
    Window, Search,
    ::testing::Values(
        SearchCase{"valid packet at once", kMail, kMail.size(), true, 0, false},
        SearchCase{"76 damaged bytes first", damage(76) + kMail, 76 + kMail.size(), true, 76, false},
        SearchCase{"nothing after the header", "", 0, false, 0, true},
        SearchCase{"damage to the end", damage(500), 500, false, 500, true},
        SearchCase{"found packet ends 10 bytes past the end", damage(30) + kLong.substr(0, kLong.size() - 10),
                   30 + kLong.size() - 10, true, 30 + kLong.size() - 10, true},
        SearchCase{"found packet ends at the end", damage(30) + kMail, 30 + kMail.size(), true, 30, false},
        // A header that would end exactly at the end of the window is not tried.
        SearchCase{"exactly one header-only packet", kHeaderOnly, 24, false, 24, true},
        SearchCase{"a header cut to 23 bytes", kHeaderOnly.substr(0, 23), 23, false, 23, true},
        SearchCase{"deleted header ending the window, not tried", damage(8) + packet(deletedPacket(1000)),
                   8 + 24, false, 32, true},
        SearchCase{"deleted packet found, runs past the end", damage(8) + packet(deletedPacket(1000)) + "x",
                   8 + 25, true, 33, true},
        SearchCase{"deleted packet found, ends inside", damage(8) + packet(deletedPacket(4)) + "abcd",
                   8 + 28, true, 8, false}),
    [](const ::testing::TestParamInfo<SearchCase>& p) { return testing::caseName(p.param.what); });

TEST(SearchWindow, LastCandidateOfAFullWindowIsNotTried) {
  // A full window of 49152 bytes with the file going on past it: a header
  // that starts 25 bytes before the window's end is found; one whose 24
  // bytes end the window is not, and everything to the end of the file is
  // skipped.
  const uint64_t start = 24, rest = 100000;
  std::string before = damage(kRecoveryWindow - 25) + kHeaderOnly + "x";
  RecoverySearch r = searchRecoveryWindow(bytes(before), start, start + rest);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.skipped, kRecoveryWindow - 25);

  std::string at = damage(kRecoveryWindow - 24) + kHeaderOnly;
  r = searchRecoveryWindow(bytes(at), start, start + rest);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.skipped, rest);
  EXPECT_TRUE(r.toEnd);
}

TEST(SearchWindow, StretchLongerThanADeletedPacketCanHold) {
  // Past 4 GiB of damage the deleted packet takes the most it can hold, and
  // the walk repairs again where it ends.
  RecoverySearch r = searchRecoveryWindow(bytes(damage(100)), 24, 24 + (uint64_t{5} << 30));
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.skipped, 0xFFFFFFFFu);
  EXPECT_FALSE(r.toEnd);
}

class Recover : public ::testing::Test {
 protected:
  // Runs one repair at `badOffset` of P1.NET holding `content`.
  bool repair(const std::string& content, uint64_t badOffset) {
    d.write("P1.NET", content);
    platform::OpenFlags flags;
    flags.access = platform::Access::ReadWrite;
    auto file = d.os.open(d.dir + "P1.NET", flags, nullptr);
    EXPECT_TRUE(file);
    return recoverPacketChain(d.scope, "P1.NET", *file, badOffset);
  }
  PacketDir d;
};

TEST_F(Recover, DamagedStretchBeforeAValidPacket) {
  std::string good = packet(mailPacket(2, 0, "ok"));
  std::string content = good + damage(100) + kMail;
  EXPECT_TRUE(repair(content, good.size()));
  EXPECT_EQ(d.os.out, "  Attempting recovery @" + std::to_string(good.size() + 24) +
                          "...  Success (skipped 76 bytes)\n");
  EXPECT_EQ(d.read("P1.NET"), good + repairHeader(76) + damage(76) + kMail);
}

TEST_F(Recover, ValidPacketRightAfterTheBadHeader) {
  EXPECT_TRUE(repair(damage(24) + kMail, 0));
  EXPECT_EQ(d.os.out, "  Attempting recovery @24...  Success (skipped 0 bytes)\n");
  EXPECT_EQ(d.read("P1.NET"), repairHeader(0) + kMail);
}

TEST_F(Recover, BadHeaderEndsTheFile) {
  // No window to search and nothing to allocate for it.
  EXPECT_TRUE(repair(kMail + damage(24), kMail.size()));
  EXPECT_EQ(d.os.out, "  Attempting recovery @" + std::to_string(kMail.size() + 24) +
                          "...  Success (skipped last 0 bytes)\n");
  EXPECT_EQ(d.read("P1.NET"), kMail + repairHeader(0));
}

TEST_F(Recover, LogLinesOnlyWhenTheLogExists) {
  repair(damage(24) + kMail, 0);
  EXPECT_FALSE(d.exists("P1.LOG"));

  d.write("P1.LOG", "earlier lines\r\n");
  d.os.programDate = platform::DateTime{1996, 1, 5, 13, 4, 6, 5};
  d.os.out.clear();
  repair(damage(124) + kMail, 0);
  EXPECT_EQ(d.read("P1.LOG"),
            "earlier lines\r\n"
            "#Tarvelin: v1.01 (Jan 05 1996, 13:04:06) [TESTNET]\r\n"
            "! Recovered net packet by skipping 100 bytes.\r\n");

  d.os.programDate.reset();
  repair(damage(50), 0);
  EXPECT_EQ(d.read("P1.LOG"),
            "earlier lines\r\n"
            "#Tarvelin: v1.01 (Jan 05 1996, 13:04:06) [TESTNET]\r\n"
            "! Recovered net packet by skipping 100 bytes.\r\n"
            "#Tarvelin: v1.01 () [TESTNET]\r\n"
            "! Recovered net packet by skipping last 26 bytes.\r\n");
}

TEST_F(Recover, LogNameFollowsThePacketFileName) {
  d.write("p7.LOG", "");
  d.write("p7.net", damage(30));
  platform::OpenFlags flags;
  flags.access = platform::Access::ReadWrite;
  auto file = d.os.open(d.dir + "p7.net", flags, nullptr);
  recoverPacketChain(d.scope, "p7.net", *file, 0);
  EXPECT_EQ(d.read("p7.LOG"), "#Tarvelin: v1.01 () [TESTNET]\r\n"
                              "! Recovered net packet by skipping last 6 bytes.\r\n");
}

TEST_F(Recover, LogThatCannotBeOpened) {
  d.write("P1.LOG", "kept\r\n");
  d.os.refuse = [](const std::string& path, const platform::OpenFlags&) {
    return path.ends_with("P1.LOG");
  };
  EXPECT_TRUE(repair(damage(24) + kMail, 0));
  EXPECT_EQ(d.os.out, "  Attempting recovery @24...  Success (skipped 0 bytes)\n\n" + d.dir +
                          "P1.LOG not found.\n");
  EXPECT_EQ(d.read("P1.LOG"), "kept\r\n");
  EXPECT_EQ(d.read("P1.NET"), repairHeader(0) + kMail);
  EXPECT_GT(d.os.delays, 0);  // the shared open retried while the log was held
}

TEST(ProgramDate, MonthNamesAndTwoDigitFields) {
  PacketDir d;
  d.os.programDate = platform::DateTime{2026, 12, 1, 0, 0, 0, 2};
  EXPECT_EQ(programDateText(d.os), "Dec 01 2026, 00:00:00");
  d.os.programDate = platform::DateTime{1999, 13, 31, 23, 59, 58, 0};
  EXPECT_EQ(programDateText(d.os), " 31 1999, 23:59:58");
  d.os.programDate = platform::DateTime{1999, 0, 9, 9, 9, 8, 0};
  EXPECT_EQ(programDateText(d.os), " 09 1999, 09:09:08");
  d.os.programDate.reset();
  EXPECT_EQ(programDateText(d.os), "");
}

TEST_F(Recover, WriteThatFailsIsReported) {
  d.os.readOnly = [](const std::string& path) { return path.ends_with("P1.NET"); };
  d.write("P1.NET", damage(24) + kMail);
  platform::OpenFlags flags;
  flags.access = platform::Access::ReadWrite;
  auto file = d.os.open(d.dir + "P1.NET", flags, nullptr);
  EXPECT_FALSE(recoverPacketChain(d.scope, "P1.NET", *file, 0));
  EXPECT_EQ(d.read("P1.NET"), damage(24) + kMail);
}

}  // namespace
}  // namespace tarvelin::testing
