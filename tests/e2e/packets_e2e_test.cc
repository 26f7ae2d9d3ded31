// The analysis pass as the host meets it: the console output of the run and
// the bytes of its packet files afterwards, for the chains the host's mail
// brings, damaged ones included.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "support/packet_builder.h"
#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

const std::string kBanner = "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n";
const std::string kCorrupted = "File corrupted.  Not processing.\n";

std::string line(int number, int live, int mainType, int minorType) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "    Analyzing #%d/%d,  Type=%d-%-10d\r", number, live, mainType, minorType);
  return buf;
}

const std::string kTwenty = packet(mailPacket(20, 0));  // header only, 24 bytes
const std::string kPost = packet(Pk{0, 0, 9, 0, 3, 7, {4, 5}, "hello", 820000000, 0, {}, {}});
const std::string kNamed = packet(mailPacket(26, 0, std::string("NEWS\0body", 9)));

class PacketsE2E : public ::testing::Test {
 protected:
  PacketsE2E() { host.standardLayout(); }

  RunResult run() {
    before = static_cast<int64_t>(std::time(nullptr));
    RunResult r = host.run({".0"});
    after = static_cast<int64_t>(std::time(nullptr));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
    return r;
  }

  // The file's bytes, with the time stamp of the repair header at `at`
  // checked to be the time of the run and then set to the test clock, so that
  // the whole file can be compared with one written by the test.
  std::string repaired(const std::string& rel, std::initializer_list<size_t> at) {
    std::string bytes = host.read(rel);
    for (size_t a : at) {
      EXPECT_LE(a + 24, bytes.size());
      if (a + 24 > bytes.size()) continue;
      int64_t stamp = getLe32(bytes, a + 14);
      EXPECT_GE(stamp, before);
      EXPECT_LE(stamp, after);
      bytes.replace(a + 14, 4, u32le(851778000));
    }
    return bytes;
  }

  TempHost host;
  int64_t before = 0, after = 0;
};

TEST_F(PacketsE2E, EmptyFile) {
  host.write("NET/P1.NET", "");
  EXPECT_EQ(run().out, kBanner + "  Analyzing P1.NET\n\n");
  EXPECT_EQ(host.read("NET/P1.NET"), "");
}

TEST_F(PacketsE2E, OnlyDeletedPackets) {
  std::string content = packet(deletedPacket(5)) + "abcde" + packet(deletedPacket(0));
  host.write("NET/P1.NET", content);
  EXPECT_EQ(run().out, kBanner + "  Analyzing P1.NET\n\n");
  EXPECT_EQ(host.read("NET/P1.NET"), content);
}

TEST_F(PacketsE2E, RepeatedTypeTwentyPackets) {
  std::string minorOne = packet(mailPacket(20, 1, "x"));
  std::string twentyBody = packet(mailPacket(20, 0, "abc"));
  host.write("NET/P1.NET", kTwenty + kPost + twentyBody + minorOne + kTwenty + kNamed);
  host.write("NET/P2.NET", kTwenty + kPost);
  RunResult r = run();
  EXPECT_EQ(r.out, kBanner + "  Analyzing P1.NET\n" + line(1, 6, 20, 0) + line(2, 6, 3, 7) +
                       line(3, 6, 20, 0) + line(4, 6, 20, 1) + line(5, 6, 20, 0) + line(6, 6, 26, 0) +
                       "\n  Analyzing P2.NET\n" + line(1, 2, 20, 0) + line(2, 2, 3, 7) + "\n");
  auto deleted = [](std::string p) { return p.replace(8, 2, "\xFF\xFF"); };
  EXPECT_EQ(host.read("NET/P1.NET"),
            kTwenty + kPost + deleted(twentyBody) + minorOne + deleted(kTwenty) + kNamed);
  EXPECT_EQ(host.read("NET/P2.NET"), kTwenty + kPost);

  // A second run finds them deleted and leaves the file as it is.
  std::string once = host.read("NET/P1.NET");
  r = run();
  EXPECT_EQ(r.out, kBanner + "  Analyzing P1.NET\n" + line(1, 4, 20, 0) + line(2, 4, 3, 7) +
                       line(3, 4, 20, 1) + line(4, 4, 26, 0) + "\n  Analyzing P2.NET\n" +
                       line(1, 2, 20, 0) + line(2, 2, 3, 7) + "\n");
  EXPECT_EQ(host.read("NET/P1.NET"), once);
}

TEST_F(PacketsE2E, OneToTwentyThreeTrailingBytes) {
  for (size_t n = 1; n <= 23; ++n) {
    std::string content = kTwenty + kPost + kTwenty + damage(n);
    host.write("NET/P1.NET", content);
    EXPECT_EQ(run().out, kBanner + "  Analyzing P1.NET\n" + kCorrupted) << n;
    EXPECT_EQ(host.read("NET/P1.NET"), content) << n;  // the repeated type 20 stays
  }
}

TEST_F(PacketsE2E, DamagedStretchBeforeAValidPacket) {
  host.write("NET/P1.NET", kTwenty + damage(100) + kPost);
  EXPECT_EQ(run().out, kBanner + "  Analyzing P1.NET\n" +
                           "  Attempting recovery @48...  Success (skipped 76 bytes)\n" +
                           line(1, 2, 20, 0) + line(2, 2, 3, 7) + "\n");
  EXPECT_EQ(repaired("NET/P1.NET", {24}), kTwenty + repairHeader(76) + damage(76) + kPost);
}

TEST_F(PacketsE2E, DamageAtTheVeryEnd) {
  // The damaged header is the file's last 24 bytes.
  host.write("NET/P1.NET", kPost + damage(24));
  EXPECT_EQ(run().out, kBanner + "  Analyzing P1.NET\n" + "  Attempting recovery @" +
                           std::to_string(kPost.size() + 24) + "...  Success (skipped last 0 bytes)\n" +
                           line(1, 1, 3, 7) + "\n");
  EXPECT_EQ(repaired("NET/P1.NET", {kPost.size()}), kPost + repairHeader(0));

  // Damage that runs on past the header to the end of the file.
  host.write("NET/P1.NET", kPost + damage(60));
  EXPECT_EQ(run().out, kBanner + "  Analyzing P1.NET\n" + "  Attempting recovery @" +
                           std::to_string(kPost.size() + 24) + "...  Success (skipped last 36 bytes)\n" +
                           line(1, 1, 3, 7) + "\n");
  EXPECT_EQ(repaired("NET/P1.NET", {kPost.size()}), kPost + repairHeader(36) + damage(36));
}

TEST_F(PacketsE2E, HeaderOnlyPacketFillingTheWindowIsNotTried) {
  // After the damaged header come exactly 24 bytes, a valid header-only
  // packet: its offset is the window's size less 24, which is not tried, so
  // the deleted packet covers it.
  host.write("NET/P1.NET", kPost + damage(24) + kTwenty);
  EXPECT_EQ(run().out, kBanner + "  Analyzing P1.NET\n" + "  Attempting recovery @" +
                           std::to_string(kPost.size() + 24) + "...  Success (skipped last 24 bytes)\n" +
                           line(1, 1, 3, 7) + "\n");
  EXPECT_EQ(repaired("NET/P1.NET", {kPost.size()}), kPost + repairHeader(24) + kTwenty);
}

TEST_F(PacketsE2E, FoundPacketThatRunsPastTheEnd) {
  std::string cut = packet(mailPacket(2, 0, std::string(20, 'b')));
  cut.resize(cut.size() - 10);  // its packet would end 10 bytes past the file
  host.write("NET/P1.NET", kPost + damage(30) + cut);
  uint64_t skipped = 6 + cut.size();
  EXPECT_EQ(run().out, kBanner + "  Analyzing P1.NET\n" + "  Attempting recovery @" +
                           std::to_string(kPost.size() + 24) + "...  Success (skipped " +
                           std::to_string(skipped) + " bytes)\n" + line(1, 1, 3, 7) + "\n");
  EXPECT_EQ(repaired("NET/P1.NET", {kPost.size()}),
            kPost + repairHeader(static_cast<uint32_t>(skipped)) + damage(6) + cut);
}

TEST_F(PacketsE2E, DamageLongerThanTheWindow) {
  // No valid header in the 49152 bytes after the damaged header: the rest
  // of the file becomes one deleted packet, the valid packet beyond included.
  std::string content = kPost + damage(24 + 49152) + kTwenty;
  host.write("NET/P1.NET", content);
  uint64_t skipped = 49152 + kTwenty.size();
  EXPECT_EQ(run().out, kBanner + "  Analyzing P1.NET\n" + "  Attempting recovery @" +
                           std::to_string(kPost.size() + 24) + "...  Success (skipped last " +
                           std::to_string(skipped) + " bytes)\n" + line(1, 1, 3, 7) + "\n");
  EXPECT_EQ(repaired("NET/P1.NET", {kPost.size()}),
            kPost + repairHeader(static_cast<uint32_t>(skipped)) + damage(49152) + kTwenty);
}

TEST_F(PacketsE2E, TwoRepairsWithoutAndWithALog) {
  const std::string content = kPost + damage(50) + kTwenty + damage(30);
  const size_t first = kPost.size(), second = kPost.size() + 50 + kTwenty.size();
  const std::string console =
      kBanner + "  Analyzing P1.NET\n" + "  Attempting recovery @" + std::to_string(first + 24) +
      "...  Success (skipped 26 bytes)\n" + "  Attempting recovery @" + std::to_string(second + 24) +
      "...  Success (skipped last 6 bytes)\n" + line(1, 2, 3, 7) + line(2, 2, 20, 0) + "\n";
  const std::string expected = kPost + repairHeader(26) + damage(26) + kTwenty + repairHeader(6) + damage(6);

  host.write("NET/P1.NET", content);
  EXPECT_EQ(run().out, console);
  EXPECT_EQ(repaired("NET/P1.NET", {first, second}), expected);
  EXPECT_FALSE(host.exists("NET/P1.LOG"));  // never created

  // With the log, each repair adds its two lines; the header line carries the
  // date of TARVELIN.EXE, kept in steps of two seconds.
  host.write("NET/P1.LOG", "earlier\r\n");
  host.write("TARVELIN.EXE", "");
  host.setModified("TARVELIN.EXE", 820847047);  // 1996-01-05 13:04:07 UTC
  host.write("NET/P1.NET", content);
  EXPECT_EQ(run().out, console);
  EXPECT_EQ(repaired("NET/P1.NET", {first, second}), expected);
  EXPECT_EQ(host.read("NET/P1.LOG"),
            "earlier\r\n"
            "#Tarvelin: v1.01 (Jan 05 1996, 13:04:06) [TESTNET]\r\n"
            "! Recovered net packet by skipping 26 bytes.\r\n"
            "#Tarvelin: v1.01 (Jan 05 1996, 13:04:06) [TESTNET]\r\n"
            "! Recovered net packet by skipping last 6 bytes.\r\n");

  // Without TARVELIN.EXE the parentheses stay empty.
  host.remove("TARVELIN.EXE");
  host.write("NET/P1.LOG", "");
  host.write("NET/P1.NET", content);
  run();
  EXPECT_EQ(host.read("NET/P1.LOG"),
            "#Tarvelin: v1.01 () [TESTNET]\r\n"
            "! Recovered net packet by skipping 26 bytes.\r\n"
            "#Tarvelin: v1.01 () [TESTNET]\r\n"
            "! Recovered net packet by skipping last 6 bytes.\r\n");
}

TEST_F(PacketsE2E, CutShortLastBody) {
  std::string cut = packet(mailPacket(20, 0, "abcdef"));
  cut.resize(cut.size() - 3);
  std::string content = kTwenty + kPost + cut;
  host.write("NET/P1.NET", content);
  EXPECT_EQ(run().out, kBanner + "  Analyzing P1.NET\n" + line(1, 3, 20, 0) + line(2, 3, 3, 7) +
                           line(3, 3, 20, 0) + "\n");
  std::string expected = content;
  expected.replace(kTwenty.size() + kPost.size() + 8, 2, "\xFF\xFF");  // still a repeat
  EXPECT_EQ(host.read("NET/P1.NET"), expected);
}

TEST_F(PacketsE2E, DamagedCompressedFileIsLeftAsItIs) {
  std::string compressed = u16le(0xFFFE) + u16le(0xFFFE) + damage(40);
  host.write("NET/P1.NET", compressed);
  host.write("NET/P2.NET", kTwenty);
  EXPECT_EQ(run().out, kBanner + "  Analyzing P1.NET\n" +
                           "  Cannot expand P1.NET: its container header runs past the end of the file."
                           "  Left as it is.\n" +
                           "  Analyzing P2.NET\n" + line(1, 1, 20, 0) + "\n");
  EXPECT_EQ(host.read("NET/P1.NET"), compressed);
}

// Files past 4 GiB, sparse so that they take no disk space: the chain is
// reached through deleted packets with bodies of a few GiB.
class LargePacketsE2E : public PacketsE2E {
 protected:
  void sparse(uint64_t size, const std::vector<std::pair<uint64_t, std::string>>& pieces) {
    host.write("NET/P1.NET", "");
    std::filesystem::resize_file(host.path("NET/P1.NET"), size);
    std::fstream f(host.path("NET/P1.NET"), std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [at, bytes] : pieces) {
      f.seekp(static_cast<std::streamoff>(at));
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  std::string readAt(uint64_t at, size_t n) {
    std::ifstream f(host.path("NET/P1.NET"), std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    std::string s(n, '\0');
    f.read(s.data(), static_cast<std::streamsize>(n));
    return s;
  }
  void TearDown() override { host.remove("NET/P1.NET"); }
};

TEST_F(LargePacketsE2E, ChainPastFourGiB) {
  const uint64_t p1 = 24 + 0xF0000000ull;            // 4026531864
  const uint64_t p2 = p1 + 24 + 0x20000000ull;       // 4563402800, past 4 GiB
  const uint64_t p3 = p2 + 24, p4 = p3 + 24;
  const uint64_t size = p4 + kPost.size();
  sparse(size, {{0, packet(deletedPacket(0xF0000000u))},
                {p1, packet(deletedPacket(0x20000000u))},
                {p2, kTwenty},
                {p3, kTwenty},
                {p4, kPost}});
  EXPECT_EQ(run().out, kBanner + "  Analyzing P1.NET\n" + line(1, 3, 20, 0) + line(2, 3, 20, 0) +
                           line(3, 3, 3, 7) + "\n");
  EXPECT_EQ(std::filesystem::file_size(host.path("NET/P1.NET")), size);
  std::string deleted = kTwenty;
  deleted.replace(8, 2, "\xFF\xFF");
  EXPECT_EQ(readAt(p2, 24), kTwenty);
  EXPECT_EQ(readAt(p3, 24), deleted);
  EXPECT_EQ(readAt(p4, kPost.size()), kPost);
  EXPECT_EQ(readAt(p1, 24), packet(deletedPacket(0x20000000u)));
}

TEST_F(LargePacketsE2E, RepairLongerThanADeletedPacketCanHold) {
  // 5 GiB of nothing after a damaged header: the first deleted packet takes
  // the longest body a header can describe, and a second one the rest.
  const uint64_t size = uint64_t{5} << 30;
  sparse(size, {{0, damage(24)}});
  const uint64_t second = 24 + 0xFFFFFFFFull;
  EXPECT_EQ(run().out, kBanner + "  Analyzing P1.NET\n" +
                           "  Attempting recovery @24...  Success (skipped 4294967295 bytes)\n" +
                           "  Attempting recovery @" + std::to_string(second + 24) +
                           "...  Success (skipped last " + std::to_string(size - second - 24) +
                           " bytes)\n\n");
  EXPECT_EQ(std::filesystem::file_size(host.path("NET/P1.NET")), size);
  std::string h = readAt(0, 24);
  EXPECT_EQ(h.substr(0, 14), repairHeader(0xFFFFFFFFu).substr(0, 14));
  EXPECT_EQ(getLe32(h, 18), 0xFFFFFFFFu);
  h = readAt(second, 24);
  EXPECT_EQ(h.substr(0, 14), repairHeader(0).substr(0, 14));
  EXPECT_EQ(getLe32(h, 18), size - second - 24);
}

}  // namespace
}  // namespace tarvelin::testing
