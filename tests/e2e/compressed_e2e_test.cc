// Compressed packet files as the host meets them: expanded in place before
// the walk, with the progress display, and left as they were when the
// expansion cannot complete.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "support/container_builder.h"
#include "support/packet_builder.h"
#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

const std::string kBanner = "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n";

std::string line(int number, int live, int mainType, int minorType) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "    Analyzing #%d/%d,  Type=%d-%-10d\r", number, live, mainType, minorType);
  return buf;
}

// The progress figures of imploded blocks whose streams the decoder reads in
// pieces of at most 2048 bytes, R counted across the whole file of `total`
// bytes.
std::string figures(int64_t total, std::initializer_list<int64_t> streams) {
  std::string out = "    Uncompressing data: ";
  int64_t r = 0;
  for (int64_t left : streams) {
    for (; left > 0; left -= 2048) {
      r += std::min<int64_t>(left, 2048);
      std::string f = std::to_string(100 - ((total - r) * 100) / total) + "%";
      out += f + std::string(f.size(), '\b');
    }
  }
  return out;
}

const std::string kTwenty = packet(mailPacket(20, 0));
const std::string kMail = packet(mailPacket(2, 0, "mail body"));

struct ExpandCase {
  std::string name;
  std::string file;      // the compressed file
  std::string expanded;  // what it holds after the run
  std::string out;       // the console output for it
};

void PrintTo(const ExpandCase& c, std::ostream* os) { *os << c.name; }

class Expansion : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(Expansion, ExpandedThenWalked) {
  const ExpandCase& c = GetParam();
  TempHost host;
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
  host.write("NET/P1.NET", c.file);
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.out, kBanner + "  Analyzing P1.NET\n" + c.out);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(host.read("NET/P1.NET"), c.expanded);
  EXPECT_EQ(host.list("NET"), std::vector<std::string>{"P1.NET"});
}

std::vector<ExpandCase> expandCases() {
  const std::string runs = implodeFixture("runs.binary.small.imp"), runsBin = implodeFixture("runs.bin");
  const std::string text = implodeFixture("text.ascii.small.imp"), textBin = implodeFixture("text.bin");
  // A deleted packet whose body is the imploded data keeps the chain whole.
  const std::string deleted1 = packetHeader(deletedPacket(static_cast<uint32_t>(runsBin.size())));
  const std::string deleted2 =
      packetHeader(deletedPacket(static_cast<uint32_t>(runsBin.size() + textBin.size())));
  const std::string big = packetHeader(deletedPacket(16384 + 16384 + 100 - 24)) + std::string(16384 + 16384 + 76, 'x');

  std::string mixed = container("", storedBlock(deleted1) + implodedBlock(runs) + storedBlock(kMail));
  std::string two = container("", storedBlock(deleted2) + implodedBlock(runs) + implodedBlock(text) + storedBlock(kTwenty));
  return {
      {"OneStoredBlock", container("", storedBlock(kMail)), kMail, "\r" + line(1, 1, 2, 0) + "\n"},
      {"TenHeaderBytesSkipped", container("0123456789", storedBlock(kTwenty + kMail)), kTwenty + kMail,
       "\r" + line(1, 2, 20, 0) + line(2, 2, 2, 0) + "\n"},
      {"StoredBlockInThreeChunks", container("", storedBlock(big)), big, "\r\n"},
      {"StoredImplodedStored", mixed, deleted1 + runsBin + kMail,
       figures(static_cast<int64_t>(mixed.size()), {static_cast<int64_t>(runs.size())}) + "\r" +
           line(1, 1, 2, 0) + "\n"},
      {"TwoImplodedBlocks", two, deleted2 + runsBin + textBin + kTwenty,
       figures(static_cast<int64_t>(two.size()),
               {static_cast<int64_t>(runs.size()), static_cast<int64_t>(text.size())}) +
           "\r" + line(1, 1, 20, 0) + "\n"},
  };
}

INSTANTIATE_TEST_SUITE_P(CompressedE2E, Expansion, ::testing::ValuesIn(expandCases()),
                         [](const ::testing::TestParamInfo<ExpandCase>& p) { return p.param.name; });

struct FailCase {
  std::string name;
  std::string file;
  std::string out;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class FailedExpansion : public ::testing::TestWithParam<FailCase> {};

// A compressed file that cannot be expanded keeps every byte, is not walked,
// leaves no TEMP.NET, and the next file is analysed as usual.
TEST_P(FailedExpansion, LeavesTheFileAsItWas) {
  const FailCase& c = GetParam();
  TempHost host;
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
  host.write("NET/P1.NET", c.file);
  host.write("NET/P2.NET", kMail);
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.out, kBanner + "  Analyzing P1.NET\n" + c.out + "  Analyzing P2.NET\n" + line(1, 1, 2, 0) + "\n");
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(host.read("NET/P1.NET"), c.file);
  EXPECT_EQ(host.list("NET"), (std::vector<std::string>{"P1.NET", "P2.NET"}));
}

std::vector<FailCase> failCases() {
  std::string runs = implodeFixture("runs.binary.small.imp");
  std::string badMode = runs;
  badMode[0] = 9;
  std::string cut = container("", implodedBlock(runs.substr(0, 200)));
  std::string bad = container("", implodedBlock(badMode));
  const char* tail = "  Left as it is.\n";
  return {
      {"BlockClaimsTooMuch", container("", storedBlock(kMail) + std::string(1, '\0') + u32le(1000) + "abc"),
       std::string("  Cannot expand P1.NET: a block claims more bytes than the file holds.") + tail},
      {"HeaderPastTheEnd", u16le(0xFFFE) + u16le(0xFFFE) + u16le(400) + "abc",
       std::string("  Cannot expand P1.NET: its container header runs past the end of the file.") + tail},
      {"StreamCutShort", cut,
       // The decoder's last call finds the block empty and shows the figure again.
       figures(static_cast<int64_t>(cut.size()), {200}) + figures(static_cast<int64_t>(cut.size()), {200}).substr(24) +
           "\n  Cannot expand P1.NET: an imploded block is damaged (compressed data ends too early)." + tail},
      {"BadLiteralMode", bad,
       figures(static_cast<int64_t>(bad.size()), {static_cast<int64_t>(runs.size())}) +
           "\n  Cannot expand P1.NET: an imploded block is damaged (unknown literal mode)." + tail},
  };
}

INSTANTIATE_TEST_SUITE_P(CompressedE2E, FailedExpansion, ::testing::ValuesIn(failCases()),
                         [](const ::testing::TestParamInfo<FailCase>& p) { return p.param.name; });

TEST(CompressedE2E, TempFileInTheWayLeavesTheFileAlone) {
  TempHost host;
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
  std::string file = container("", storedBlock(kMail));
  host.write("NET/P1.NET", file);
  host.makeDir("NET/TEMP.NET");
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.out, kBanner + "  Analyzing P1.NET\n  Cannot expand P1.NET: TEMP.NET cannot be created.  Left as it is.\n");
  EXPECT_EQ(host.read("NET/P1.NET"), file);
}

// The names a pass of expansions uses are resolved once per run, not by a
// listing of the network directory for each expansion: with ten times as
// many compressed files the run lists the directory as often (counted with
// strace, the openings of NET/ as a directory), and every file is expanded.
TEST(CompressedE2E, TheDirectoryIsListedAsOftenWhateverTheNumberOfExpansions) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  auto listings = [](int files) {
    TempHost host;
    host.standardLayout();
    host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
    for (int i = 0; i < files; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "P%04d.NET", i);
      host.write(std::string("NET/") + name, container("", storedBlock(kMail)));
    }
    const std::string trace = host.path("../trace.txt");
    // (The sanitizer build's leak check does not work under a tracer.)
    RunResult r = host.run({"-qq", "-e", "trace=openat", "-o", trace, TARVELIN_BINARY, ".0"},
                           {"ASAN_OPTIONS=detect_leaks=0"}, false, "/usr/bin/strace");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
    for (const std::string& name : host.list("NET")) EXPECT_EQ(host.read("NET/" + name), kMail) << name;
    std::ifstream in(trace);
    int count = 0;
    for (std::string line; std::getline(in, line);)
      if (line.find("\"NET") != std::string::npos && line.find("O_DIRECTORY") != std::string::npos) ++count;
    return count;
  };
  const int few = listings(5);
  EXPECT_GT(few, 0);  // the count sees the listings at all
  EXPECT_EQ(listings(50), few);
}

}  // namespace
}  // namespace tarvelin::testing
