// The run as the host meets it: argument forms, missing configuration,
// wrong argument counts, the network processor's exit code, and the search
// of pending packet files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

// Printed once the network has been looked up and found. Most tests compare the whole output with
// it, so a stray extra line fails them as surely as a missing banner.
const std::string kBanner = "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n";

// `handedOn` is the full argument the processor must receive, stop included. `banner` is false
// where the number selects no configured network; the hand-off is expected all the same.
struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  std::string handedOn;
  bool banner;
};

class ArgumentForms : public ::testing::TestWithParam<ArgumentCase> {};

// Checks both uses of the parsed number: the network it selects, seen in the output, and the text
// passed to the stub, seen in `handOffs`.
TEST_P(ArgumentForms, SelectAndHandOn) {
  TempHost host;
  host.writeConfig("DATA/");
  // Networks 0..3 all in NET/, so every form that selects one prints the banner.
  std::vector<NetworkSpec> nets;
  for (int i = 0; i < 4; ++i) nets.push_back({"TESTNET", "NET/", 1});
  host.writeNetworks("DATA/", nets);
  // Empty but present: with traffic logging on, a missing SUBS.DAT ends the run without a
  // hand-off.
  host.write("DATA/SUBS.DAT", "");
  host.makeDir("NET");
  host.writeStub(0);
  RunResult r = host.run(GetParam().args);
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(r.handOffs.size(), 1u);
  EXPECT_EQ(r.handOffs[0], GetParam().handedOn);
  if (GetParam().banner) {
    EXPECT_EQ(r.out, kBanner);
  } else {
    // `substr(1)` takes off the stop, so ".1234" is reported as "Network 1234".
    EXPECT_EQ(r.out, "Network " + GetParam().handedOn.substr(1) + " is not configured.\n");
  }
}

// The first character is dropped whatever it is, and at most four after it count. So ".12345"
// gives 1234, "x99999" gives 9999, and "3" has nothing left and gives 0. ".70000" is cut to 7000
// before its size could matter.
INSTANTIATE_TEST_SUITE_P(
    Run, ArgumentForms,
    ::testing::Values(ArgumentCase{"OneDigit", {".1"}, ".1", true},
                      ArgumentCase{"LeadingZero", {".03"}, ".3", true},
                      ArgumentCase{"FiveDigits", {".12345"}, ".1234", false},
                      ArgumentCase{"NoStop", {"3"}, ".0", true},
                      ArgumentCase{"StopAlone", {"."}, ".0", true},
                      ArgumentCase{"Negative", {".-1"}, ".-1", false},
                      ArgumentCase{"SpaceAfterTheStop", {". 2"}, ".2", true},
                      ArgumentCase{"BeyondSixteenBits", {".70000"}, ".7000", false},
                      ArgumentCase{"LetterForTheStop", {"x99999"}, ".9999", false}),
    [](const ::testing::TestParamInfo<ArgumentCase>& p) { return std::string(p.param.name); });

// The argument asks for network 3, yet ".0" is handed on: without CONFIG.DAT the requested number
// is not kept.
TEST(DriverE2E, MissingConfigHandsOffWithZero) {
  TempHost host;
  host.writeStub(0);
  RunResult r = host.run({".3"});
  EXPECT_EQ(r.out, "\nCONFIG.DAT not found.\n");
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(r.handOffs.size(), 1u);
  EXPECT_EQ(r.handOffs[0], ".0");
}

TEST(DriverE2E, ConfigNameMatchedWithoutCase) {
  TempHost host;
  host.standardLayout();
  std::string config = host.read("CONFIG.DAT");
  host.remove("CONFIG.DAT");
  host.write("config.dat", config);
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.out, kBanner);
}

// The pending P1.NET would show up in the output if either call got as far as the walk.
TEST(DriverE2E, WrongArgumentCountHandsOffSilently) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {".0", ".1"}}) {
    TempHost host;
    host.standardLayout();
    host.write("NET/P1.NET", "");
    RunResult r = host.run(args);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.handOffs.size(), 1u);
    EXPECT_EQ(r.handOffs[0], ".0");
  }
}

TEST(DriverE2E, ExitCodeOfNetworkProcessorPassesThrough) {
  TempHost host;
  host.standardLayout();
  host.writeStub(2);
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
}

// The banner is still expected, because the processor is looked for only after the metering.
TEST(DriverE2E, MissingNetworkProcessorGives255) {
  TempHost host;
  host.standardLayout();
  host.remove("NETWRK1.EXE");
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out, kBanner);
}

// The stub sends SIGTERM, signal 15, to its own shell. The run reports this the way shells do, as
// 128 plus the signal number, here 143.
TEST(DriverE2E, NetworkProcessorKilledBySignal) {
  TempHost host;
  host.standardLayout();
  host.write("NETWRK1.EXE", "#!/bin/sh\nkill -TERM $$\n");
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.exitCode, 128 + 15);
}

TEST(DriverE2E, NetworkProcessorFoundWithoutRegardToCase) {
  TempHost host;
  host.standardLayout();
  std::string stub = host.read("NETWRK1.EXE");
  host.remove("NETWRK1.EXE");
  // `write` gives no execute permission, and a file that may not run is passed over as processor,
  // so the mode must be set again.
  host.write("netwrk1.exe", stub);
  ::chmod(host.path("netwrk1.exe").c_str(), 0755);
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
}

TEST(DriverE2E, NoPendingFiles) {
  TempHost host;
  host.standardLayout();
  host.write("NET/README.TXT", "not a packet file");
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
}

TEST(DriverE2E, PendingFilesListedOnceEachInNameOrder) {
  TempHost host;
  host.standardLayout();
  host.write("NET/P2.NET", "");
  host.write("NET/p1.net", "");
  host.write("NET/Q1.NET", "");
  host.makeDir("NET/P3.NET");  // a directory, not a plain file
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.out, kBanner + "  Analyzing P2.NET\n\n  Analyzing p1.net\n\n");
}

TEST(DriverE2E, NetworkThatIsNotConfigured) {
  // Number past the table, a missing NETWORKS.DAT, and a partial record.
  TempHost host;
  host.standardLayout();
  host.write("NET/P1.NET", "");
  RunResult r = host.run({".1"});
  EXPECT_EQ(r.out, "Network 1 is not configured.\n");
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".1"});

  std::string nets = host.read("DATA/NETWORKS.DAT");
  // Fifty bytes are half of a 100-byte record, so record 1 begins but is incomplete and counts as
  // absent.
  host.write("DATA/NETWORKS.DAT", nets + std::string(50, 'x'));
  r = host.run({".1"});
  EXPECT_EQ(r.out, "Network 1 is not configured.\n");

  host.remove("DATA/NETWORKS.DAT");
  r = host.run({".0"});
  EXPECT_EQ(r.out, "Network 0 is not configured.\n");
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
}

TEST(DriverE2E, ShortAndUnterminatedRecords) {
  // A CONFIG.DAT of 210 bytes still gives its data directory; a network
  // record whose name and directory fill their fields without a NUL ends
  // them at the field's end.
  TempHost host;
  host.writeStub(0);
  // The data directory is read from offset 204. Here its text runs to the end of the file with no
  // NUL after it.
  std::string config(204, '\0');
  config += "DATA/";
  host.write("CONFIG.DAT", config);
  // Only 16 of the N's may appear in the banner, the width of the name field. The directory field
  // is N's too and names nothing on this host, so no pending files are found and the run still
  // ends normally.
  std::string record(100, 'N');
  record[0] = 0;
  host.write("DATA/NETWORKS.DAT", record);
  host.write("DATA/SUBS.DAT", "");
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.out, "\nTarvelin v1.01: Analyzing " + std::string(16, 'N') + " pending files...\n\n");
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
}  // namespace tarvelin::testing

namespace tarvelin::testing {
namespace {

// Linux refuses to open a running program for writing (ETXTBSY), which holds for root too, while
// removing permissions would not stop root.
TEST(DriverE2E, PacketFileThatCannotBeOpenedEndsTheRunWithTheHandOff) {
  // A running program's file cannot be opened for writing, not even by root:
  // P1.NET is a copy of sleep, running while the meter tries it.
  TempHost host;
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
  host.write("NET/P0.NET", "");
  std::filesystem::copy_file("/bin/sleep", host.path("NET/P1.NET"));
  ::chmod(host.path("NET/P1.NET").c_str(), 0755);
  // Sorts after P1.NET and must be missing from the output: a failed open ends the walk instead of
  // skipping one file.
  host.write("NET/P2.NET", "");
  // The child becomes the sleeper, or leaves through `_exit` if that fails, so it never runs the
  // rest of the test. The parent's short pause gives it time to start, since P1.NET is busy only
  // from then on. The ten seconds should outlast the run, after which the child is killed and
  // reaped.
  pid_t sleeper = ::fork();
  if (sleeper == 0) {
    ::execl(host.path("NET/P1.NET").c_str(), "sleep", "10", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::usleep(100000);
  RunResult r = host.run({".0"});
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
  EXPECT_EQ(r.out, kBanner + "  Analyzing P0.NET\n\n  Analyzing P1.NET\n\nCannot open NET/P1.NET.\n");
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
}  // namespace tarvelin::testing
