// Runs whose writes meet a file size limit (RLIMIT_FSIZE), as a sysop's
// "ulimit -f" sets one: a write past the limit fails as on a full disk,
// whatever the meter was started with for SIGXFSZ. An expansion through
// TEMP.NET and the day's tables that cannot be written leave nothing behind
// and the run hands off; the processor gets SIGXFSZ as the meter was started
// with it. A recovery log's two lines land whole or not at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sys/stat.h>

#include "support/container_builder.h"
#include "support/packet_builder.h"
#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

const std::string kBanner = "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n";
// Today's "mmdd" in UTC, the zone the runs are given. (faketime cannot set
// the clock here: its library writes a file of its own as it loads, which
// the limit refuses before the meter starts.)
std::string todayText() {
  time_t now = std::time(nullptr);
  struct tm tm {};
  ::gmtime_r(&now, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d", tm.tm_mon + 1, tm.tm_mday);
  return text;
}

std::string line(int number, int live, int mainType, int minorType) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "    Analyzing #%d/%d,  Type=%d-%-10d\r", number, live, mainType, minorType);
  return buf;
}

// A processor that writes nothing (it runs under the limit too) and tells by
// its exit code how it found SIGXFSZ: 7 at its default action, 8 ignored.
void writeDispositionProcessor(const TempHost& host) {
  host.write("NETWRK1.EXE",
             "#!/bin/sh\n"
             "ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
             "[ $(( (0x$ignored >> 24) & 1 )) -eq 1 ] && exit 8\n"
             "exit 7\n");
  ::chmod(host.path("NETWRK1.EXE").c_str(), 0755);
}

struct LimitCase {
  std::string name;
  bool fileTooLargeIgnored;  // how the meter is started with SIGXFSZ
  int processorExit;         // what the processor tells of it
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class FileSizeLimit : public ::testing::TestWithParam<LimitCase> {};

// A compressed P1.NET whose expansion is far past the limit, and a P2.NET
// whose post goes into today's tables (11 bytes of sub-types, 18 of
// systems), under a limit at every byte up to both tables whole: the
// expansion fails as on a full disk and leaves P1.NET as it was, each
// table the limit holds back is named on standard error and left unwritten,
// and the run hands off with the processor's exit code. Nothing is left
// behind: no TEMP.NET, no temporary table file, no run lock.
TEST_P(FileSizeLimit, ExpansionAndTablesFailAsOnAFullDiskAndTheRunHandsOff) {
  const LimitCase& c = GetParam();
  TempHost host;
  host.standardLayout();
  const std::string kova = "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=7\r\n";
  host.write("KOVA.INI", kova);
  writeDispositionProcessor(host);
  const std::string packed = container("", storedBlock(packet(mailPacket(3, 7, std::string(4000, 'b')))));
  const std::string post = packet(mailPacket(3, 7, "body"));
  const std::string out = kBanner + "  Analyzing P1.NET\n" +
                          "  Cannot expand P1.NET: TEMP.NET cannot be written.  Left as it is.\n" +
                          "  Analyzing P2.NET\n" + line(1, 1, 3, 7) + "\n";
  const std::string passedOver =
      "tarvelin: NET/P1.NET passed over: its expansion did not complete; it is left as it was\n";
  auto unsaved = [](const std::string& table, const char* kind) {
    return "tarvelin: could not write NET/" + table +
           ": the directory or the file cannot be written (permission, a full disk or a read-only file system); "
           "today's " + kind + " counts of this network are lost\n";
  };
  for (uint64_t limit = 0; limit <= 18; ++limit) {
    SCOPED_TRACE("a file size limit of " + std::to_string(limit) + " bytes");
    // A run across midnight is made again, so that its tables are named
    // after the day it saw.
    std::string day;
    RunResult r;
    do {
      for (const std::string& name : host.list("NET")) host.remove("NET/" + name);
      host.write("NET/P1.NET", packed);
      host.write("NET/P2.NET", post);
      day = todayText();
      r = host.runWithFileSizeLimit({".0"}, limit, c.fileTooLargeIgnored, {"ASAN_OPTIONS=detect_leaks=0"});
    } while (day != todayText());
    EXPECT_EQ(r.exitCode, c.processorExit);  // handed off, with the processor's own code
    EXPECT_EQ(r.out, out);
    std::string err = passedOver;
    if (limit < 11) err += unsaved("SUBD" + day + ".DAT", "sub-type");
    if (limit < 18) err += unsaved("COND" + day + ".DAT", "system");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(host.read("NET/P1.NET"), packed);
    EXPECT_EQ(host.read("NET/P2.NET"), post);
    std::vector<std::string> left = {"P1.NET", "P2.NET"};
    if (limit >= 18) left.insert(left.begin(), "COND" + day + ".DAT");
    if (limit >= 11) left.push_back("SUBD" + day + ".DAT");
    EXPECT_EQ(host.list("NET"), left);
    EXPECT_EQ(host.list(""), (std::vector<std::string>{"CONFIG.DAT", "DATA", "KOVA.INI", "NET", "NETWRK1.EXE"}));
    EXPECT_EQ(host.read("KOVA.INI"), kova);
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(FileSizeLimitE2E, FileSizeLimit,
                         ::testing::Values(LimitCase{"StartedAtTheDefaultAction", false, 7},
                                           LimitCase{"StartedIgnoringIt", true, 8}),
                         [](const ::testing::TestParamInfo<LimitCase>& p) { return p.param.name; });

// A file with two repairs, the first at its start, and its recovery log,
// under a limit at every byte of the two appends (each a header line and a
// repair line): an append that the limit cuts short is cut back off, so the
// log holds each repair's lines whole or not at all and never ends in part
// of a line; each one cut back is named on standard error. The repairs
// themselves lie below the limit and are made, and the run hands off.
TEST(FileSizeLimitE2E, RecoveryLogAppendsLandWholeOrNotAtAll) {
  TempHost host;
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
  writeDispositionProcessor(host);
  const std::string twenty = packet(mailPacket(20, 0));
  const std::string content = damage(50) + twenty + damage(30);
  std::string earlier;
  for (int i = 0; i < 12; ++i) earlier += "earlier\r\n";  // longer than the repairs reach into P1.NET
  const std::string first = "#Tarvelin: v1.01 () [TESTNET]\r\n! Recovered net packet by skipping 26 bytes.\r\n";
  const std::string second = "#Tarvelin: v1.01 () [TESTNET]\r\n! Recovered net packet by skipping last 6 bytes.\r\n";
  const std::string out = kBanner + "  Analyzing P1.NET\n" + "  Attempting recovery @24...  Success (skipped 26 bytes)\n" +
                          "  Attempting recovery @98...  Success (skipped last 6 bytes)\n" + line(1, 1, 20, 0) + "\n";
  const std::string cutBack =
      "tarvelin: could not append to NET/P1.LOG: File too large; it is left as it was, without this repair\n";
  for (size_t k = 0; k <= first.size() + second.size(); ++k) {
    SCOPED_TRACE("a file size limit " + std::to_string(k) + " bytes past the log's end");
    host.write("NET/P1.NET", content);
    host.write("NET/P1.LOG", earlier);
    RunResult r = host.runWithFileSizeLimit({".0"}, earlier.size() + k, /*fileTooLargeIgnored=*/false,
                                            {"ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_EQ(r.out, out);
    const bool firstLands = k >= first.size(), secondLands = k == first.size() + second.size();
    EXPECT_EQ(host.read("NET/P1.LOG"), earlier + (firstLands ? first : "") + (secondLands ? second : ""));
    EXPECT_EQ(r.err, std::string(firstLands ? "" : cutBack) + (secondLands ? "" : cutBack));
    std::string repaired = host.read("NET/P1.NET");
    ASSERT_EQ(repaired.size(), content.size());
    EXPECT_EQ(repaired.substr(24, 50 - 24 + twenty.size()), content.substr(24, 50 - 24 + twenty.size()));
    EXPECT_EQ(host.list("NET"), (std::vector<std::string>{"P1.LOG", "P1.NET"}));
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace tarvelin::testing
