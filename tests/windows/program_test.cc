// Whole-program tests of tarvelin.exe and tarvelin-stats.exe on Windows:
// the built programs run in a temporary host with the suite's stub
// NETWRK1.EXE; output, exit code and files compared byte for byte.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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

// Little-endian fields, laid out by hand for the packets below.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A local post of sub-type 12 for system 1 with a body of one byte.
std::string localPost() {
  return le16(1) + le16(0) + le16(9) + le16(0) + le16(3) + le16(12) + le16(0) + le32(820000000) + le32(1) +
         le16(0) + "x";
}

// Runs of one network started together on Windows, each taking the lock in
// turn for its whole run and hand-off: the day's tables hold every run's
// posts once (the stub leaves the packet file, so each run counts it
// again), and nothing of the runs is left behind. A few rounds, within a
// bounded time.
TEST(Program, RunsStartedTogetherCountEveryRunOnce) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (int round = 0; round < 3 && std::chrono::steady_clock::now() < deadline; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir host;
    layOutHost(host);
    host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=7\r\n");
    host.write("NET\\P1.NET", localPost() + localPost() + localPost());
    SYSTEMTIME before{};
    ::GetLocalTime(&before);
    constexpr int kRuns = 4;
    std::vector<ProgramRun> runs(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i)
      threads.emplace_back([&, i] { runs[i] = runProgram(builtProgram("tarvelin.exe"), {".0"}, host.root()); });
    for (std::thread& t : threads) t.join();
    SYSTEMTIME after{};
    ::GetLocalTime(&after);
    if (before.wDay != after.wDay) continue;  // midnight fell among the runs: another round
    for (const ProgramRun& r : runs) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_NE(r.out.find("NETWRK1.EXE ran with: .0\n"), std::string::npos) << r.out;
    }
    char day[16];
    std::snprintf(day, sizeof day, "%02u%02u", static_cast<unsigned>(after.wMonth), static_cast<unsigned>(after.wDay));
    EXPECT_EQ(host.read(std::string("NET\\SUBD") + day + ".DAT"), std::string("12\0\0\0\0\0\0", 8) + '\x01' + le16(3 * kRuns));
    EXPECT_EQ(host.read(std::string("NET\\COND") + day + ".DAT"),
              le16(1) + le32(3 * kRuns) + le32(3 * kRuns) + le32(0) + le32(0));
    for (const char* gone : {"NET\\TARVELIN.LCK", "NET\\TARVELIN.CNT", "NET\\TARVELIN.CN$"})
      EXPECT_EQ(host.read(gone), "<missing>") << gone;
  }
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

// A DOS NETWRK1.EXE ("MZ" without a PE header): check says it is a DOS
// program and, where the system has no DOS machine (64-bit Windows, which
// a 32-bit program meets under WOW64), that it will not start and how to
// run it; a Windows one is a native program.
TEST(Program, CheckTellsADosProcessorFromAWindowsOne) {
  TempDir host;
  layOutHost(host, false);
  std::string dos = "MZ" + std::string(62, '\0');
  dos[2] = '\x90';
  host.write("NETWRK1.EXE", dos);
  BOOL wow64 = FALSE;
  ::IsWow64Process(::GetCurrentProcess(), &wow64);
  const bool dosMachine = sizeof(void*) == 4 && !wow64;
  ProgramRun r = runProgram(builtProgram("tarvelin-stats.exe"), {"check", host.root(), ".0"}, host.root(),
                            {"PATH=C:\\nowhere"}, false, true);
  const std::string said = "processor: .\\NETWRK1.EXE (a DOS program, \"MZ\" without a PE header), ";
  if (dosMachine) {
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(said + "started by the system's DOS machine (32-bit Windows)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.exitCode, 12) << r.out << r.err;
    EXPECT_NE(r.out.find(said + "and nothing to start it\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "tarvelin-stats: check: .\\NETWRK1.EXE is a DOS program (\"MZ\" without a PE header), which "
                     "64-bit Windows does not start: use the network's Windows NETWRK1.EXE, run the board on 32-bit "
                     "Windows (its DOS machine starts DOS programs), or run the board under Linux, where "
                     "TARVELIN_DOS_RUNNER hands the program to a DOS emulator\n");
  }
  ::CopyFileA(builtProgram("netwrk1_stub.exe").c_str(), host.path("NETWRK1.EXE").c_str(), FALSE);
  r = runProgram(builtProgram("tarvelin-stats.exe"), {"check", host.root(), ".0"}, host.root(), {"PATH=C:\\nowhere"},
                 false, true);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("processor: .\\NETWRK1.EXE (a native program)\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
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
