// The meter on a real Linux host, as a new sysop meets it: a standard output
// whose reader went away, the ways the processor is started (native, script,
// DOS through a runner), the two words a person types, and the lines on
// standard error wherever a run goes on but loses something.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include "platform/posix_platform.h"
#include "support/packet_builder.h"
#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

// Tests that need a fixed day check for this path first and skip where it cannot be read, so
// another architecture or library directory means skipped tests and not failed ones.
const char* kFakeTimeLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
const std::string kBanner = "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n";

// Gives the environment entries that start a run's clock at `when`; the "@" lets it tick on from
// there and not stand still. The monotonic clock stays real. The preloaded library comes ahead of
// the sanitizer's runtime, which would otherwise refuse to start, hence verify_asan_link_order=0.
std::vector<std::string> at(const std::string& when) {
  return {std::string("LD_PRELOAD=") + kFakeTimeLib, "FAKETIME=@" + when, "FAKETIME_DONT_FAKE_MONOTONIC=1",
          "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
}

bool haveFakeTime() { return ::access(kFakeTimeLib, R_OK) == 0; }

void executable(const TempHost& host, const std::string& rel, const std::string& bytes) {
  host.write(rel, bytes);
  ::chmod(host.path(rel).c_str(), 0755);
}

// Every file under the host's directory with its bytes, for comparing trees.
std::map<std::string, std::string> tree(const TempHost& host) {
  // The keys are paths relative to the root, which ends in a slash, so a packet file appears as
  // "NET/P1.NET". Two hosts in different temporary directories can therefore be compared key by
  // key.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(host.root())) {
    // Directories are not recorded, so an empty one that appears or goes is not noticed. A link to
    // a regular file counts as one and is held with its target's bytes.
    if (!e.is_regular_file()) continue;
    std::string rel = e.path().string().substr(host.root().size());
    // The stub processor appends its arguments here. Tests check them through handOffs, and a tree
    // taken before a run would otherwise differ from one taken after it.
    if (rel == "NETWRK1.ARGS") continue;
    files[rel] = host.read(rel);
  }
  return files;
}

// The names whose bytes differ between two trees, or that only one holds.
std::vector<std::string> differing(const std::map<std::string, std::string>& a,
                                   const std::map<std::string, std::string>& b) {
  // The first pass finds names that b lacks or holds with other bytes, the second those that only
  // b holds, so no name is listed twice. An empty result means equal trees, and a failed
  // comparison prints names instead of thousands of packets.
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names.push_back(name);
  return names;
}

// A day's mail big enough that the meter's output is flushed in the middle
// of the walk: posts between repeated network updates, the last of which
// only a complete walk deletes.
void layDayOfMail(TempHost& host) {
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=7\r\n");
  std::string twenty = packet(mailPacket(20, 0));
  std::string post = packet(Pk{0, 0, 9, 0, 3, 7, {1}, "hello", 820000000, 0, {}, {}});
  std::string mail = twenty;
  // At some 40 characters of progress line for each packet, 3000 posts give about 120,000
  // characters, well above the 65,536 that the closed output test demands of its baseline run.
  // Lowering the count far enough makes that assertion fail.
  for (int i = 0; i < 3000; ++i) mail += post;
  // The closing `twenty` must stay last. It is a bare 24-byte header, so tests find it in the
  // file's last 24 bytes and read there whether the walk got that far.
  host.write("NET/P1.NET", mail + twenty + post + twenty);
}

// Runs the same mail on two hosts at the same faked time, once with its output read and once with
// it closed, and compares the trees. The shared clock matters because the day's tables are named
// after the date.
TEST(LinuxHostE2E, ClosedStandardOutputStillHandsOffAndSavesEverything) {
  if (!haveFakeTime()) GTEST_SKIP() << "faketime is not installed";
  TempHost read, closed;
  layDayOfMail(read);
  layDayOfMail(closed);
  RunResult normal = read.run({".0"}, at("2026-03-05 12:00:00"));
  ASSERT_EQ(normal.exitCode, 0);
  ASSERT_GT(normal.out.size(), 64u * 1024);  // flushed more than once

  RunResult r = closed.run({".0"}, at("2026-03-05 12:00:00"), /*closedOutput=*/true);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.err, "");
  // The day's tables and the fully de-duplicated packet file, byte for byte
  // as a run whose output was read leaves them.
  auto files = tree(closed);
  EXPECT_EQ(files, tree(read));
  // Equal trees alone would also pass if neither run had written its tables, so both are asked for
  // by name. 0305 is the faked 5 March.
  EXPECT_TRUE(files.count("NET/SUBD0305.DAT"));
  EXPECT_TRUE(files.count("NET/COND0305.DAT"));
  // If the file were absent, the index operator would insert an empty entry, which the size
  // assertion below then catches.
  const std::string& p1 = files["NET/P1.NET"];
  // Must come before the offset arithmetic: on a file of 10 bytes, 10 - 24 + 8 wraps round as an
  // unsigned number and substr throws.
  ASSERT_GE(p1.size(), 24u);
  EXPECT_EQ(p1.substr(p1.size() - 24 + 8, 2), "\xFF\xFF");  // the last repeat deleted
}

// A newly opened file gets the lowest free descriptor number. With 1 and 2 closed, the first files
// a run opens could become its standard output and standard error, and progress text would be
// written into a packet file. The comparison with a normally run host would show such bytes.
TEST(LinuxHostE2E, ClosedStandardStreamsNeverLandInAHostFile) {
  // Without a preloaded clock, whose own opens would take the free numbers
  // first; logging off, so that no file is named after the day.
  TempHost read, closed;
  for (TempHost* h : {&read, &closed}) {
    layDayOfMail(*h);
    // Replaces the settings that layDayOfMail has just written with logging on, so it has to
    // follow that call.
    h->write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
  }
  ASSERT_EQ(read.run({".0"}).exitCode, 0);
  // Standard output and standard error closed, as "tarvelin .0 >&- 2>&-"
  // leaves them: the files the run opens must not take their places.
  RunResult r = closed.run({"-c", "exec \"$0\" .0 >&- 2>&-", TARVELIN_BINARY}, {}, false, "/bin/sh");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  // The meter's text went nowhere: every host file as a run whose output
  // was read leaves it.
  EXPECT_EQ(differing(tree(closed), tree(read)), std::vector<std::string>{});
  std::string p1 = closed.read("NET/P1.NET");
  ASSERT_GE(p1.size(), 24u);
  EXPECT_EQ(p1.substr(p1.size() - 24 + 8, 2), "\xFF\xFF");  // walked to its end
}

TEST(LinuxHostE2E, StandardOutputOnAFullDeviceCostsOnlyTheText) {
  // Every write to /dev/full fails (no space): the run goes on as when its
  // text is read, and says nothing of it.
  TempHost read, full;
  for (TempHost* h : {&read, &full}) {
    layDayOfMail(*h);
    h->write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
  }
  ASSERT_EQ(read.run({".0"}).exitCode, 0);
  // The word after the script of "sh -c" becomes $0, so the binary's path reaches the shell
  // without being quoted into the script. With exec the meter takes the shell's place, and the
  // exit code seen is its own.
  RunResult r = full.run({"-c", "exec \"$0\" .0 > /dev/full", TARVELIN_BINARY}, {}, false, "/bin/sh");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(differing(tree(full), tree(read)), std::vector<std::string>{});
}

// An ignored signal stays ignored across exec, unlike a handler, which is reset. Whatever the
// meter does to survive a closed output must therefore be undone before it starts the processor,
// or programs in the processor's pipelines would no longer end on a broken pipe.
TEST(LinuxHostE2E, ProcessorGetsDefaultBrokenPipeAndTheEnvironment) {
  TempHost host;
  host.standardLayout();
  // $$ is the script's own process, so the mask is the one the processor was started with and not
  // one that grep set up. The mark goes on the second line of the same file.
  executable(host, "NETWRK1.EXE",
             "#!/bin/sh\ngrep SigIgn /proc/$$/status > NETWRK1.SIG\necho \"$SYSOP_MARK\" >> NETWRK1.SIG\n");
  RunResult r = host.run({".0"}, {"SYSOP_MARK=kept"}, /*closedOutput=*/true);
  EXPECT_EQ(r.exitCode, 0);
  std::string sig = host.read("NETWRK1.SIG");
  // Guards the parsing below: without a "SigIgn:" line at the start, stoull could throw and end
  // the test with no useful message.
  ASSERT_EQ(sig.rfind("SigIgn:", 0), 0u) << sig;
  // The text after the seven characters of "SigIgn:" is a tab, which stoull skips, and a
  // hexadecimal mask. Signal n is bit n - 1, so SIGPIPE, 13, is 0x1000 and SIGXFSZ, 25, is
  // 0x1000000.
  unsigned long long ignored = std::stoull(sig.substr(7, sig.find('\n') - 7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (13 - 1)), 0u) << "SIGPIPE is ignored in the processor";
  EXPECT_EQ(ignored & (1ull << (25 - 1)), 0u) << "SIGXFSZ is ignored in the processor";
  EXPECT_NE(sig.find("\nkept\n"), std::string::npos);
}

// Tells whether the kernel itself hands MZ files to an interpreter, in which case a DOS program
// starts with no runner and the rows that expect a refusal cannot hold. An entry counts only if it
// is enabled and its magic begins with 4d5a, the bytes of "MZ".
bool mzFormatRegistered() {
  std::error_code ec;
  // With the error code passed in, a machine where binfmt_misc is not mounted gives an empty
  // iteration, and so false, instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator("/proc/sys/fs/binfmt_misc", ec)) {
    std::ifstream f(e.path());
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (text.rfind("enabled", 0) == 0 && text.find("\nmagic 4d5a") != std::string::npos) return true;
  }
  return false;
}

// The explicit length 8 is needed because the literal holds zero bytes; without it the string
// would end after three. With the padding the file is 64 bytes long. It only has to be recognised
// by its first two bytes, and the runners in these tests never execute it.
const std::string kDosProgram = std::string("MZ\x90\x00\x03\x00\x00\x00", 8) + std::string(56, '\0');
// Records its arguments in the directory it is started in and exits with 6, a code no other kind
// of processor in the start rows uses, so that 6 shows the runner's own code came back.
const std::string kRunner = "#!/bin/sh\necho \"$*\" > RUNNER.ARGS\nexit 6\n";

// One way of finding and starting the processor. `lay` puts the processor in place on a host that
// has none; the other fields are what a run with .0 must then show.
struct StartCase {
  const char* name;
  std::function<void(TempHost&)> lay;
  std::vector<std::string> env;  // "@" stands for the host's root
  int exitCode;
  // Filled only by processors that append to NETWRK1.ARGS. It stays empty for the native program
  // and for the runner rows although something was started there; their exit code or runnerArgs is
  // the evidence.
  std::vector<std::string> handOffs;
  std::string runnerArgs;  // what the runner recorded; empty when none ran
  std::string errHas;      // empty: standard error stays empty
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class ProcessorStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ProcessorStart, Row) {
  const StartCase& c = GetParam();
  // The name prefix has a meaning: a row that starts with "Dos" and sets no environment expects
  // the start to be refused, which does not happen where the kernel starts MZ files. A new row of
  // that kind must keep the prefix.
  if (std::string(c.name).rfind("Dos", 0) == 0 && mzFormatRegistered() && c.env.empty())
    GTEST_SKIP() << "binfmt_misc starts MZ files on this machine";
  TempHost host;
  host.standardLayout();
  // Each row starts without a processor. "Missing" relies on this, and so does the native row,
  // since copy_file fails on a target that exists.
  host.remove("NETWRK1.EXE");
  c.lay(host);
  std::vector<std::string> env;
  for (std::string e : c.env) {
    // Only the first "@" is replaced. With a root of /x/bbs/, "@../run-dos" becomes
    // "/x/bbs/../run-dos", which is where the rows lay the runner, outside the main directory.
    if (auto at = e.find('@'); at != std::string::npos) e.replace(at, 1, host.root());
    env.push_back(e);
  }
  RunResult r = host.run({".0"}, env);
  // No row lays a packet file, so the banner is the whole of standard output, whether or not the
  // processor can be started.
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.handOffs, c.handOffs);
  EXPECT_EQ(host.exists("RUNNER.ARGS") ? host.read("RUNNER.ARGS") : "", c.runnerArgs);
  if (c.errHas.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("tarvelin: ", 0), 0u) << r.err;
    // Together with the prefix check above, this holds a failed start to exactly one line on
    // standard error, ended by a newline.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// With no "#!" line the kernel refuses this as an unknown format. The row that uses it expects
// exit code 4 all the same, so the meter has to fall back to running it through the shell.
const std::string kRecorder = "echo \"$*\" >> NETWRK1.ARGS\nexit 4\n";

INSTANTIATE_TEST_SUITE_P(
    LinuxHostE2E, ProcessorStart,
    ::testing::Values(
        StartCase{"NativeProgram",
                  [](TempHost& h) {
                    // The copy keeps the execute permission. /bin/false ignores its arguments and
                    // exits with 1, so the row expects that code and no recorded hand-off.
                    std::filesystem::copy_file("/bin/false", h.path("NETWRK1.EXE"));
                  },
                  {}, 1, {}, "", ""},
        StartCase{"ScriptWithInterpreterLine", [](TempHost& h) { h.writeStub(3); }, {}, 3, {".0"}, "", ""},
        StartCase{"ScriptWithoutInterpreterLine",
                  [](TempHost& h) { executable(h, "NETWRK1.EXE", kRecorder); }, {}, 4, {".0"}, "", ""},
        StartCase{"DosProgramThroughTheRunner",
                  [](TempHost& h) {
                    // The variable in this row has double spaces between its words. The runner
                    // records its arguments joined by single spaces, so the expected "-q --exit
                    // ./NETWRK1.EXE .0" also shows that no empty argument came from the splitting.
                    executable(h, "NETWRK1.EXE", kDosProgram);
                    executable(h, "../run-dos", kRunner);
                  },
                  {"TARVELIN_DOS_RUNNER=@../run-dos  -q  --exit"}, 6, {}, "-q --exit ./NETWRK1.EXE .0\n", ""},
        StartCase{"DosProgramThroughARunnerWithoutInterpreterLine",
                  [](TempHost& h) {
                    // The runner here is itself a script without an interpreter line, so the
                    // fallback to the shell must work for the runner as well as for the processor.
                    executable(h, "NETWRK1.EXE", kDosProgram);
                    executable(h, "../run-dos", "echo \"$*\" > RUNNER.ARGS\nexit 6\n");
                  },
                  {"TARVELIN_DOS_RUNNER=@../run-dos"}, 6, {}, "./NETWRK1.EXE .0\n", ""},
        StartCase{"DosProgramWithoutExecuteBitThroughTheRunner",
                  [](TempHost& h) {
                    h.write("NETWRK1.EXE", kDosProgram);  // mode 644, as copied from DOS media
                    executable(h, "../run-dos", kRunner);
                  },
                  {"TARVELIN_DOS_RUNNER=@../run-dos"}, 6, {}, "./NETWRK1.EXE .0\n", ""},
        StartCase{"DosProgramWithoutARunner",
                  [](TempHost& h) { executable(h, "NETWRK1.EXE", kDosProgram); }, {}, 255, {}, "",
                  "set TARVELIN_DOS_RUNNER"},
        StartCase{"DosProgramWithAMissingRunner",
                  [](TempHost& h) { executable(h, "NETWRK1.EXE", kDosProgram); },
                  {"TARVELIN_DOS_RUNNER=@no-such-runner"}, 255, {}, "", "no-such-runner"},
        StartCase{"RunnerLeavesOtherProgramsAlone", [](TempHost& h) { h.writeStub(2); },
                  {"TARVELIN_DOS_RUNNER=@no-such-runner"}, 2, {".0"}, "", ""},
        StartCase{"NotExecutable",
                  [](TempHost& h) { h.write("NETWRK1.EXE", "#!/bin/sh\nexit 0\n"); }, {}, 255, {}, "",
                  "no executable file of that name"},
        StartCase{"Missing", [](TempHost&) {}, {}, 255, {}, "", "put the network processor there"},
        // Found and executable, but the kernel refuses it for another
        // reason than its format: the reason is passed on.
        StartCase{"ScriptWhoseInterpreterIsMissing",
                  [](TempHost& h) { executable(h, "NETWRK1.EXE", "#!/no/such/interpreter\n"); }, {}, 255, {}, "",
                  "cannot start ./NETWRK1.EXE: No such file or directory; make it a program this system can run"},
        // Directories and files that may not run are passed over, whatever
        // the order of the directory.
        StartCase{"PassesOverADirectoryAndAFileThatMayNotRun",
                  [](TempHost& h) {
                    // Three names that differ only in letter case, of which just the last can run.
                    // Exit code 5 with a recorded hand-off means it was chosen; 7 would mean the
                    // file without the execute bit had been run.
                    h.makeDir("NetWrk1.Exe");
                    h.write("Netwrk1.exe", "#!/bin/sh\nexit 7\n");
                    executable(h, "netwrk1.EXE", "#!/bin/sh\necho \"$*\" >> NETWRK1.ARGS\nexit 5\n");
                  },
                  {}, 5, {".0"}, "", ""},
        StartCase{"ExactNameFirst",
                  [](TempHost& h) {
                    // Both files can run, so only the preference for the exact upper-case name
                    // decides: 0 comes from the stub, 9 from the other spelling.
                    executable(h, "netwrk1.exe", "#!/bin/sh\nexit 9\n");
                    h.writeStub(0);
                  },
                  {}, 0, {".0"}, "", ""},
        StartCase{"ExactNameThatIsADirectoryIsPassedOver",
                  [](TempHost& h) {
                    h.makeDir("NETWRK1.EXE");
                    executable(h, "Netwrk1.Exe", "#!/bin/sh\necho \"$*\" >> NETWRK1.ARGS\nexit 8\n");
                  },
                  {}, 8, {".0"}, "", ""}),
    [](const ::testing::TestParamInfo<StartCase>& p) { return std::string(p.param.name); });

TEST(LinuxHostE2E, HelpAndVersionReadNothingAndHandNothingOff) {
  TempHost host;
  host.standardLayout();
  std::string mail = packet(mailPacket(20, 0)) + packet(mailPacket(20, 0));
  host.write("NET/P1.NET", mail);
  // Taken before the first run and compared after both --help and --version. The runs further down
  // meter the mail and may change the host, so the comparison has to stay ahead of them.
  auto before = tree(host);

  RunResult help = host.run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: tarvelin .N\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("NETWRK1.EXE .N"), std::string::npos);
  EXPECT_TRUE(help.handOffs.empty());
  EXPECT_EQ(help.err, "");

  RunResult version = host.run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "tarvelin 1.01\n");
  EXPECT_TRUE(version.handOffs.empty());
  EXPECT_EQ(tree(host), before);  // no KOVA.INI made, no packet touched

  // Any other word is a network argument, as the host would pass it.
  RunResult h = host.run({"-h"});
  // "-h" is metered as network 0 and handed off as .0. The type's second number is padded to ten
  // characters, here a 0 and nine spaces.
  EXPECT_EQ(h.out, kBanner + "  Analyzing P1.NET\n" + "    Analyzing #1/2,  Type=20-0         \r" +
                       "    Analyzing #2/2,  Type=20-0         \r\n");
  EXPECT_EQ(h.handOffs, std::vector<std::string>{".0"});
  RunResult both = host.run({"--help", "--version"});
  // The two words are recognised only when given alone. Together they print neither help nor
  // version, nor even the banner, and the run still hands off with .0.
  EXPECT_EQ(both.out, "");
  EXPECT_EQ(both.handOffs, std::vector<std::string>{".0"});
}

TEST(LinuxHostE2E, MissingConfigSaysWhereItLooked) {
  TempHost host;
  host.writeStub(0);
  RunResult r = host.run({".3"});
  EXPECT_EQ(r.out, "\nCONFIG.DAT not found.\n");
  // The run was asked for .3, but without CONFIG.DAT it hands off with .0, as the message on
  // standard error says.
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.err, "tarvelin: CONFIG.DAT not found in " + host.root() +
                       " (the current directory; the board runs tarvelin in its main directory); "
                       "nothing metered, handing off with .0\n");
}

TEST(LinuxHostE2E, UnreadableSettingsTurnLoggingOffAndSaySo) {
  TempHost host;
  host.standardLayout();
  // A directory in the file's place can be neither read nor extended, even by root, whom
  // permission bits would not stop.
  host.makeDir("KOVA.INI");
  // Gives the run a post to count, so that the missing tables at the end come from logging being
  // off and not from a lack of mail.
  host.write("NET/P1.NET", packet(Pk{0, 0, 9, 0, 3, 7, {1}, "hello", 820000000, 0, {}, {}}));
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.err, "tarvelin: " + host.root() +
                       "KOVA.INI exists but cannot be read or extended (a directory, no permission, or "
                       "held by another node): traffic logging is off for this run\n");
  EXPECT_EQ(host.list("NET"), std::vector<std::string>{"P1.NET"});  // nothing logged
}

// No KOVA.INI is laid here, and the expected message speaks of logging being on, so this also
// covers a run that starts without a settings file. It is a case where the processor is not
// started at all; the exit code 1 is the meter's own.
TEST(LinuxHostE2E, MissingSubBoardsSayTheMailIsNotHandedOff) {
  TempHost host;
  host.standardLayout();
  host.remove("DATA/SUBS.DAT");
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.out, "\nDATA/SUBS.DAT not found.\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.handOffs.empty());
  EXPECT_EQ(r.err, "tarvelin: DATA/SUBS.DAT not found with traffic logging on: mail not handed off "
                   "(exit code 1); restore it, or set TRAFFIC_LOG=No in KOVA.INI\n");
}

TEST(LinuxHostE2E, UnwrittenDailyTableIsNamed) {
  if (!haveFakeTime()) GTEST_SKIP() << "faketime is not installed";
  TempHost host;
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\n");
  // The table's temporary name is taken by a directory: the save cannot
  // write the table (a table that exists and cannot be read is another case).
  host.makeDir("NET/SUBD0305.DA$");
  host.write("NET/P1.NET", packet(Pk{0, 0, 9, 0, 3, 7, {1}, "hello", 820000000, 0, {}, {}}));
  RunResult r = host.run({".0"}, at("2026-03-05 12:00:00"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.err, "tarvelin: could not write NET/SUBD0305.DAT: the directory or the file cannot be written "
                   "(permission, a full disk or a read-only file system); "
                   "today's sub-type counts of this network are lost\n");
  EXPECT_FALSE(host.exists("NET/SUBD0305.DAT"));
  EXPECT_TRUE(host.exists("NET/COND0305.DAT"));  // the other table is saved
}

// Two runs a day apart: the first writes the tables of 5 March, and the second, on 6 March, rolls
// them up. With the report's name taken by a directory, the sub-type day must stay as it was while
// the system tables are still merged.
TEST(LinuxHostE2E, UnwrittenReportOfTheRollUpIsNamed) {
  if (!haveFakeTime()) GTEST_SKIP() << "faketime is not installed";
  TempHost host;
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\n");
  host.write("NET/P1.NET", packet(Pk{0, 0, 9, 0, 3, 7, {1}, "hello", 820000000, 0, {}, {}}));
  // Must succeed without a complaint, or the second run would have no tables of the day before to
  // roll up.
  ASSERT_EQ(host.run({".0"}, at("2026-03-05 12:00:00")).err, "");
  // Leaves the second run no mail, so its output is the banner alone and what it does in NET is
  // the roll-up.
  host.remove("NET/P1.NET");
  host.makeDir("NET/SUBD0305.LOG");
  RunResult r = host.run({".0"}, at("2026-03-06 12:00:00"));
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.err, "tarvelin: could not write NET/SUBD0305.LOG: a directory stands in its place; "
                   "the day stays unmerged for a later run\n");
  EXPECT_TRUE(host.exists("NET/SUBD0305.DAT"));  // kept for a later run
  // The monthly name is built from month and year, 03 and 26, where the daily names hold month and
  // day.
  EXPECT_TRUE(host.exists("NET/CONM0326.DAT"));   // the other kind rolled up
}

// A table's name holds month and day but no year, so tomorrow's name could equally be a table left
// from a year ago. The file written here is new, and that is what must keep it from being rolled
// up.
TEST(LinuxHostE2E, TableOfTomorrowFromANodeAheadIsLeftForItsDay) {
  // Another node, its clock past midnight already, wrote tomorrow's table a
  // moment ago by this clock: it is tomorrow's, not last year's, and this
  // run (with the real clock, no mail) leaves it alone.
  std::time_t now = std::time(nullptr);
  std::tm tomorrow{};
  ::localtime_r(&now, &tomorrow);
  // The day may run past the month's end; mktime puts it right. On 31 March it becomes 32, which
  // turns into 1 April and the name SUBD0401.DAT. Noon, with the daylight saving flag left open at
  // -1, keeps a clock change from shifting the date.
  tomorrow.tm_mday += 1;
  tomorrow.tm_hour = 12;
  tomorrow.tm_isdst = -1;
  std::time_t noon = std::mktime(&tomorrow);
  ::localtime_r(&noon, &tomorrow);
  char name[40];
  std::snprintf(name, sizeof name, "SUBD%02d%02d.DAT", tomorrow.tm_mon + 1, tomorrow.tm_mday);
  TempHost host;
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=7\r\n");
  // One entry of 11 bytes: seven characters and two 16-bit numbers. Its exact bytes are compared
  // after the run, so a rewrite of the table would show as well as a removal.
  const std::string table = std::string("GENERAL") + u16le(3) + u16le(1);
  host.write(std::string("NET/") + name, table);
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(host.list("NET"), std::vector<std::string>{name});  // not rolled into last year's month
  EXPECT_EQ(host.read(std::string("NET/") + name), table);
}

TEST(LinuxHostE2E, PassedOverPacketFileIsNamed) {
  TempHost host;
  host.standardLayout();
  // Opens with the two 0xFFFE words that mark a compressed file. The next word, the header length,
  // reads 0x5555, or 21,845 bytes, in a file of 44, so the expansion must fail.
  std::string compressed = u16le(0xFFFE) + u16le(0xFFFE) + std::string(40, '\x55');
  host.write("NET/P1.NET", compressed);
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "tarvelin: NET/P1.NET passed over: its expansion did not complete; it is left as it was\n");
  EXPECT_EQ(host.read("NET/P1.NET"), compressed);
}

}  // namespace
}  // namespace tarvelin::testing

namespace tarvelin::testing {
namespace {

// The viewer's check, on a healthy host and on hosts broken one way each:
// its exit code, and that it changed nothing.
struct CheckCase {
  const char* name;
  std::function<void(TempHost&)> breakIt;
  // The rows use four codes: 0 when a run would hand off and keep its statistics, 10 when it would
  // hand off but lose metering or counts, 11 when it would not hand off, and 12 when the processor
  // cannot be started.
  int exitCode;
  std::string outHas;
  std::string errHas;  // empty: standard error stays empty
  // The mark is a word here and not "@" as in the start rows, because the entries from at() hold
  // an "@" of their own in FAKETIME, which a replacement would spoil.
  std::vector<std::string> env = {};  // "{root}" stands for the host's root
  bool lockHeld = false;              // the network's run lock held by another run
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class HostCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(HostCheck, Row) {
  const CheckCase& c = GetParam();
  if (std::string(c.name).rfind("Dos", 0) == 0 && mzFormatRegistered() && c.env.empty())
    GTEST_SKIP() << "binfmt_misc starts MZ files on this machine";
  // Rows with a faked clock are known by their FAKETIME entry, so a new one is skipped without the
  // library and needs no flag of its own.
  bool faked =
      std::any_of(c.env.begin(), c.env.end(), [](const std::string& e) { return e.rfind("FAKETIME=", 0) == 0; });
  if (faked && !haveFakeTime()) GTEST_SKIP() << "faketime is not installed";
  TempHost host;
  host.standardLayout();
  host.write("NET/P1.NET", packet(mailPacket(20, 0)));
  // A 24-byte packet followed by 30 bytes that form none, so this file counts as damaged. With the
  // 24 bytes of P1.NET that makes the 78 bytes and the one damaged file the healthy row expects.
  host.write("NET/P2.NET", packet(mailPacket(20, 0)) + std::string(30, '\x55'));
  c.breakIt(host);
  platform::PosixPlatform os;
  // Declared outside the branch so that the lock lives until the test ends; inside it, the lock
  // would be destroyed before the check runs.
  std::unique_ptr<platform::HeldLock> lock;
  if (c.lockHeld) {
    // Really holding the lock is what counts, not the file's presence: the row with a lock left by
    // an ended run only writes the file and expects exit code 0.
    lock = os.tryLock(host.path("NET/TARVELIN.LCK"), nullptr);
    ASSERT_TRUE(lock);
  }
  std::vector<std::string> env;
  for (std::string e : c.env) {
    if (auto at = e.find("{root}"); at != std::string::npos) e.replace(at, 6, host.root());
    env.push_back(e);
  }
  // Taken after breakIt and after the lock, so that whatever these put into the host belongs to
  // both trees.
  auto before = tree(host);
  RunResult r = host.run({"check", host.root(), ".0"}, env, false, TARVELIN_STATS_BINARY);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
  if (c.errHas.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  }
  EXPECT_TRUE(r.handOffs.empty());
  EXPECT_EQ(tree(host), before);  // KOVA.INI not created, no packet touched
}

INSTANTIATE_TEST_SUITE_P(
    LinuxHostE2E, HostCheck,
    ::testing::Values(
        CheckCase{"Healthy", [](TempHost&) {}, 0,
                  "pending packet files: 2, 78 bytes, 0 compressed, 1 damaged\n"
                  "processor: ./NETWRK1.EXE (a script with its interpreter line)\n"
                  "ok: the run would hand off and keep its statistics\n",
                  ""},
        CheckCase{"SettingsOfTheNetwork",
                  [](TempHost& h) {
                    // The settings lie one directory above the main directory and are still found.
                    // A key with the network's name wins over the plain one whichever comes first:
                    // TRAFFIC_LOG has the plain line first, LOCK_WAIT the network's. DAYS_LOGGED
                    // has only the plain line and falls back to it.
                    h.write("../KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\nTRAFFIC_LOG[TESTNET]=Yes\r\n"
                                           "DAYS_LOGGED=14\r\nLOCK_WAIT[TESTNET]=900\r\nLOCK_WAIT=60\r\n");
                  },
                  0,
                  "TRAFFIC_LOG: on (from TRAFFIC_LOG[TESTNET])\nDAYS_LOGGED: 14 (from DAYS_LOGGED)\n"
                  "LOCK_WAIT: 900 (from LOCK_WAIT[TESTNET])\n",
                  ""},
        CheckCase{"NoConfig", [](TempHost& h) { h.remove("CONFIG.DAT"); }, 10, "CONFIG.DAT: missing",
                  "CONFIG.DAT not found"},
        CheckCase{"NetworkNotConfigured",
                  [](TempHost& h) { h.writeNetworks("DATA/", {}); }, 10, "network 0: not configured",
                  "network 0 is not configured"},
        CheckCase{"UnreadableSettings", [](TempHost& h) { h.makeDir("KOVA.INI"); }, 10,
                  "cannot be read; traffic logging is off", "exists but cannot be read"},
        CheckCase{"SubBoardsMissing", [](TempHost& h) { h.remove("DATA/SUBS.DAT"); }, 11, "SUBS.DAT: missing",
                  "does not hand off"},
        CheckCase{"SubBoardsADirectory",
                  [](TempHost& h) {
                    h.remove("DATA/SUBS.DAT");
                    // Something of the right name is there, but a directory is reported as missing
                    // and gives the same exit code 11 as no entry at all.
                    h.makeDir("DATA/SUBS.DAT");
                  },
                  11, "SUBS.DAT: missing", "does not hand off"},
        CheckCase{"NoProcessor", [](TempHost& h) { h.remove("NETWRK1.EXE"); }, 12, "processor: none found",
                  "no executable NETWRK1.EXE"},
        CheckCase{"DosProcessorWithoutRunner",
                  [](TempHost& h) { executable(h, "NETWRK1.EXE", kDosProgram); }, 12,
                  "(a DOS or Windows program, \"MZ\")", "set TARVELIN_DOS_RUNNER"},
        CheckCase{"DosProcessorThroughTheRunner",
                  [](TempHost& h) {
                    executable(h, "NETWRK1.EXE", kDosProgram);
                    executable(h, "../run-dos", kRunner);
                  },
                  0, "(a DOS or Windows program, \"MZ\"), started as: ", "",
                  {"TARVELIN_DOS_RUNNER={root}../run-dos -q"}},
        CheckCase{"DosProcessorWithoutExecuteBitThroughTheRunner",
                  [](TempHost& h) {
                    // The stub goes first, so that its execute permission cannot carry over to the
                    // DOS program written under the same name.
                    h.remove("NETWRK1.EXE");
                    h.write("NETWRK1.EXE", kDosProgram);
                    executable(h, "../run-dos", kRunner);
                  },
                  0, "processor: ./NETWRK1.EXE (a DOS or Windows program, \"MZ\"), started as: ", "",
                  {"TARVELIN_DOS_RUNNER={root}../run-dos -q"}},
        CheckCase{"DosProcessorWithAMissingRunner",
                  [](TempHost& h) { executable(h, "NETWRK1.EXE", kDosProgram); }, 12,
                  "started as: no-such-runner ./NETWRK1.EXE .N", "the runner no-such-runner named by "
                  "TARVELIN_DOS_RUNNER is not found",
                  {"TARVELIN_DOS_RUNNER=no-such-runner"}},
        CheckCase{"NativeProcessor",
                  [](TempHost& h) {
                    // copy_file fails on an existing target, so the standard stub has to be
                    // removed before the copy.
                    h.remove("NETWRK1.EXE");
                    std::filesystem::copy_file("/bin/true", h.path("NETWRK1.EXE"));
                  },
                  0, "processor: ./NETWRK1.EXE (a native program)\n", ""},
        CheckCase{"ScriptWithoutInterpreterLine",
                  [](TempHost& h) { executable(h, "NETWRK1.EXE", "exit 0\n"); }, 0,
                  "processor: ./NETWRK1.EXE (no known format: run by /bin/sh", ""},
        // The run passes a link out of the network directory over: it is
        // neither counted nor walked.
        CheckCase{"LinkOutOfTheNetworkDirectory",
                  [](TempHost& h) {
                    h.write("../OUTSIDE.DAT", packet(mailPacket(20, 0)));
                    // If the link were followed, the totals would be 3 files and 102 bytes; the
                    // row expects 2 and 78, and the link named among those passed over.
                    std::filesystem::create_symlink(h.path("../OUTSIDE.DAT"), h.path("NET/P5.NET"));
                  },
                  0,
                  "  passed over: P5.NET (a link to a file outside the network directory; the run leaves it)\n"
                  "pending packet files: 2, 78 bytes, 0 compressed, 1 damaged\n",
                  ""},
        CheckCase{"LockLeftByAnEndedRun", [](TempHost& h) { h.write("NET/TARVELIN.LCK", ""); }, 0,
                  "TARVELIN.LCK: left by a run that ended without letting it go; the run takes it over\n",
                  ""},
        CheckCase{"LockHeldByAnotherRun", [](TempHost&) {}, 10, "TARVELIN.LCK: another run holds it\n",
                  "TARVELIN.LCK is held by another run: a run now waits 300 seconds for it, then hands off "
                  "without metering",
                  {}, true},
        CheckCase{"LockHeldWithAWaitOfItsOwn",
                  [](TempHost& h) { h.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\nLOCK_WAIT=45\r\n"); },
                  10, "LOCK_WAIT: 45 (from LOCK_WAIT)\n",
                  "TARVELIN.LCK is held by another run: a run now waits 45 seconds for it, then hands off "
                  "without metering",
                  {}, true},
        CheckCase{"TodaysTableUnreadable", [](TempHost& h) { h.makeDir("NET/COND0305.DAT"); }, 10,
                  "pending packet files: 2",
                  "NET/COND0305.DAT exists but cannot be read: the run leaves it as it is and keeps none of "
                  "today's counts of that kind",
                  at("2026-03-05 12:00:00")}),
    [](const ::testing::TestParamInfo<CheckCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tarvelin::testing
