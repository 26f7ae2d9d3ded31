// Whole-program tests of tarvelin.exe and tarvelin-stats.exe on Windows:
// the built programs run in a temporary host with the suite's stub
// NETWRK1.EXE; output, exit code and files compared byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "windows_host.h"

namespace tarvelin::testing {
namespace {

const std::string kBanner = "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n";

struct HandOffCase {
  const char* name;
  const char* stubExit;
  int exitCode;
};

class HandOff : public ::testing::TestWithParam<HandOffCase> {};

TEST_P(HandOff, ProcessorExitCodePassesThrough) {
  TempDir host;
  layOutHost(host);
  ProgramRun r = runProgram(builtProgram("tarvelin.exe"), {".0"}, host.root(),
                            {std::string("NETWRK1_EXIT=") + GetParam().stubExit});
  EXPECT_EQ(r.out, kBanner + "NETWRK1.EXE ran with: .0\n");
  EXPECT_EQ(r.exitCode, GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(Codes, HandOff,
                         ::testing::Values(HandOffCase{"Zero", "0", 0}, HandOffCase{"Two", "2", 2},
                                           HandOffCase{"Wide", "1000", 1000}),
                         [](const auto& c) { return std::string(c.param.name); });

// The pending files are analysed (their canonical paths lie in the network
// directory, whatever separators the system writes), under the run lock,
// which is gone when the run has ended.
TEST(Program, PendingFilesAnalysedUnderALockThatIsGoneAfterwards) {
  TempDir host;
  layOutHost(host);
  host.write("NET\\P1.NET", "");
  ProgramRun r = runProgram(builtProgram("tarvelin.exe"), {".0"}, host.root());
  EXPECT_EQ(r.out, kBanner + "  Analyzing P1.NET\n\nNETWRK1.EXE ran with: .0\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(host.read("NET\\P1.NET"), "");
  EXPECT_EQ(host.read("NET\\TARVELIN.LCK"), "<missing>");
}

// Started with a standard output that names nothing, the meter still meters,
// writes none of its text into a host file and hands off, and the processor
// inherits a standard output that names a device (NUL), not the stale one.
TEST(Program, StaleStandardOutputTakesNoFileAndHandsOff) {
  TempDir host;
  layOutHost(host);
  host.write("NET\\P1.NET", "");
  ProgramRun r = runProgram(builtProgram("tarvelin.exe"), {".0"}, host.root(), {"NETWRK1_EXIT=5", "NETWRK1_NEEDS_OUTPUT=1"}, true);
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(host.read("NET\\P1.NET"), "");
  EXPECT_EQ(host.read("NET\\TARVELIN.LCK"), "<missing>");
  EXPECT_EQ(host.read("DATA\\SUBS.DAT"), "");
}

TEST(Program, ProcessorFoundOnPathWhenNotInTheMainDirectory) {
  TempDir host;
  layOutHost(host, false);
  host.makeDir("BIN");
  TempDir bin;
  layOutHost(bin);  // its NETWRK1.EXE is the one on PATH
  ProgramRun r = runProgram(builtProgram("tarvelin.exe"), {".0"}, host.root(), {"PATH=C:\\nowhere;" + bin.root()});
  EXPECT_EQ(r.out, kBanner + "NETWRK1.EXE ran with: .0\n");
  EXPECT_EQ(r.exitCode, 0);
}

TEST(Program, MissingProcessorGives255) {
  TempDir host;
  layOutHost(host, false);
  ProgramRun r = runProgram(builtProgram("tarvelin.exe"), {".0"}, host.root(), {"PATH=C:\\nowhere"});
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.exitCode, 255);
}

TEST(Program, MissingConfigHandsOffWithZero) {
  TempDir host;
  layOutHost(host);
  std::remove(host.path("CONFIG.DAT").c_str());
  ProgramRun r = runProgram(builtProgram("tarvelin.exe"), {".0"}, host.root());
  EXPECT_EQ(r.out, "\nCONFIG.DAT not found.\nNETWRK1.EXE ran with: .0\n");
  EXPECT_EQ(r.exitCode, 0);
}

TEST(Program, ViewerWritesLineFeedsUntranslated) {
  TempDir dir;
  ProgramRun r = runProgram(builtProgram("tarvelin-stats.exe"), {"--version"}, dir.root());
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace tarvelin::testing
