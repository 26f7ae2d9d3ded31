// A sysop's first day, row by row: what the board passes that is not ".N",
// settings that the run reads otherwise than they were written, a main
// directory where KOVA.INI cannot be made, and a processor that cannot be
// started. Each row runs the meter (its standard output, hand-off and files
// as they always were; one line on standard error that says what was read
// and what is in force) and `tarvelin-stats check` on the same host (its
// exit code, the line that shows what the run will use, its problem lines).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/packet_builder.h"
#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

const std::string kBanner = "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n";
const std::string kPost = packet(Pk{0, 0, 9, 0, 3, 7, {1}, "hello", 820000000, 0, {}, {}});
// What the run prints for the pending file P1.NET holding kPost.
const std::string kWalk = "  Analyzing P1.NET\n    Analyzing #1/1,  Type=3-7         \r\n";

constexpr uint32_t kOtherUser = 65534;  // nobody, nogroup
constexpr uint32_t kOtherGroup = 65534;

void executable(const TempHost& host, const std::string& rel, const std::string& bytes) {
  host.write(rel, bytes);
  ::chmod(host.path(rel).c_str(), 0755);
}

void kova(TempHost& h, const std::string& text) { h.write("KOVA.INI", text); }

struct SysopCase {
  const char* name;
  std::function<void(TempHost&)> lay;  // after the standard layout with kPost pending
  std::vector<std::string> args;       // the run's
  std::string out;                     // the run's standard output
  std::vector<std::string> err;        // its lines on standard error; "{root}" is the host's root
  int exitCode;
  std::vector<std::string> handOffs;
  bool tables;                         // whether the run leaves the day's tables in NET/
  // check: its argument words after the host's directory (none: no check
  // for the row), its exit code, a line of its report, and its problems.
  std::vector<std::string> checkWords = {};
  int checkCode = 0;
  std::string checkLine = {};
  std::vector<std::string> checkErr = {};
  bool otherUser = false;  // the run and check as a user who may not write the main directory
};

void PrintTo(const SysopCase& c, std::ostream* os) { *os << c.name; }

std::string withRoot(std::string text, const TempHost& host) {
  for (size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}"))
    text.replace(at, 6, host.root());
  return text;
}

std::string lines(const std::vector<std::string>& each, const std::string& prefix, const TempHost& host) {
  std::string all;
  for (const std::string& line : each) all += prefix + withRoot(line, host) + "\n";
  return all;
}

bool holdsTables(const TempHost& host) {
  for (const std::string& name : host.list("NET"))
    if (name.rfind("SUBD", 0) == 0 || name.rfind("COND", 0) == 0) return true;
  return false;
}

class SysopRow : public ::testing::TestWithParam<SysopCase> {};

TEST_P(SysopRow, RunSaysWhatItReadAndCheckCountsItAProblem) {
  const SysopCase& c = GetParam();
  TempHost host;
  host.standardLayout();
  host.write("NET/P1.NET", kPost);
  c.lay(host);
  if (c.otherUser) {
    if (::geteuid() == 0) {
      host.giveTo(kOtherUser, kOtherGroup);
      host.runAs(kOtherUser, kOtherGroup);
    }
    ASSERT_EQ(::chmod(host.root().c_str(), 0555), 0);
  }
  if (!c.checkWords.empty()) {
    std::vector<std::string> words = {"check", host.root()};
    words.insert(words.end(), c.checkWords.begin(), c.checkWords.end());
    RunResult checked = host.run(words, {}, false, TARVELIN_STATS_BINARY);
    EXPECT_EQ(checked.exitCode, c.checkCode) << checked.out << checked.err;
    EXPECT_NE(checked.out.find(withRoot(c.checkLine, host) + "\n"), std::string::npos) << checked.out;
    EXPECT_EQ(checked.err, lines(c.checkErr, "tarvelin-stats: check: ", host));
    EXPECT_NE(checked.out.find("problems found (see standard error)\n"), std::string::npos) << checked.out;
  }
  RunResult r = host.run(c.args);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, lines(c.err, "tarvelin: ", host));
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.handOffs, c.handOffs);
  EXPECT_EQ(holdsTables(host), c.tables);
  EXPECT_EQ(host.read("NET/P1.NET"), kPost);
  if (c.otherUser) ::chmod(host.root().c_str(), 0755);
}

// A processor that writes nothing (the main directory may be read-only):
// its exit code tells the hand-off.
const char* const kQuietProcessor = "#!/bin/sh\nexit 7\n";

const std::string kMaybe = "{root}KOVA.INI line 2: \"TRAFFIC_LOG=maybe\" is neither yes nor no (a value that begins "
                           "with Y, 1 or T turns logging on, N, 0 or F off); in force: traffic logging off for "
                           "TESTNET (from TRAFFIC_LOG)";
const std::string kIndented = "{root}KOVA.INI line 2: \" TRAFFIC_LOG=No\" is not read: a key starts in the first "
                              "column; in force: traffic logging off for TESTNET (no TRAFFIC_LOG line)";
const std::string kMisspelt = "{root}KOVA.INI line 2: \"TRAFFIC_LGO=No\" is not read: \"TRAFFIC_LGO\" is no key of "
                              "[Tarvelin] (TRAFFIC_LOG, DAYS_LOGGED and LOCK_WAIT, each also as KEY[NETWORK]); in "
                              "force: traffic logging off for TESTNET (no TRAFFIC_LOG line)";
const std::string kDays = "{root}KOVA.INI line 3: \"DAYS_LOGGED=99999\" is out of range (1 to 32767) and reads as "
                          "-31073; in force: DAYS_LOGGED 7 (default; DAYS_LOGGED reads as -31073)";
const std::string kOnlyDays = "{root}KOVA.INI: [Tarvelin] has no TRAFFIC_LOG line for TESTNET; in force: traffic "
                              "logging off; add TRAFFIC_LOG=Yes to log its traffic";
const std::string kLookalike = "{root}KOVA.INI line 1: \"[Tarvelin] meter\" is not the header of [Tarvelin] (after "
                               "its \"]\" only a \";\" comment may follow, and it starts in the first column); in "
                               "force: traffic logging on for TESTNET (";

INSTANTIATE_TEST_SUITE_P(
    SysopE2E, SysopRow,
    ::testing::Values(
        // The argument: the run does what it always did, and says so.
        SysopCase{"ArgumentWithoutTheFullStop", [](TempHost&) {}, {"1"}, kBanner + kWalk,
                  {"the argument \"1\" is not a full stop and digits (.N), and reads as network 0; network 0 "
                   "(TESTNET) metered, .0 handed off"},
                  0, {".0"}, true, {"1"}, 13,
                  "argument: the argument \"1\" is not a full stop and digits (.N), and reads as network 0",
                  {"the argument \"1\" is not a full stop and digits (.N), and reads as network 0; the run meters "
                   "network 0 (TESTNET) and hands off with .0"}},
        SysopCase{"ShortHelpOption", [](TempHost&) {}, {"-h"}, kBanner + kWalk,
                  {"the argument \"-h\" is not a full stop and digits (.N; the only options are --help and "
                   "--version), and reads as network 0; network 0 (TESTNET) metered, .0 handed off"},
                  0, {".0"}, true, {"--", "-h"}, 13,
                  "argument: the argument \"-h\" is not a full stop and digits (.N; the only options are --help "
                  "and --version), and reads as network 0",
                  {"the argument \"-h\" is not a full stop and digits (.N; the only options are --help and "
                   "--version), and reads as network 0; the run meters network 0 (TESTNET) and hands off with .0"}},
        SysopCase{"MisspeltVersionOption", [](TempHost&) {}, {"--versoin"}, kBanner + kWalk,
                  {"the argument \"--versoin\" is not a full stop and digits (.N; the only options are --help and "
                   "--version), and reads as network 0; network 0 (TESTNET) metered, .0 handed off"},
                  0, {".0"}, true, {"--", "--versoin"}, 13,
                  "argument: the argument \"--versoin\" is not a full stop and digits (.N; the only options are "
                  "--help and --version), and reads as network 0",
                  {"the argument \"--versoin\" is not a full stop and digits (.N; the only options are --help and "
                   "--version), and reads as network 0; the run meters network 0 (TESTNET) and hands off with .0"}},
        SysopCase{"NoArgument", [](TempHost&) {}, {}, "",
                  {"no argument (the board runs \"tarvelin .N\"); nothing metered, .0 handed off"}, 0, {".0"},
                  false},
        SysopCase{"TwoArguments", [](TempHost&) {}, {".0", ".1"}, "",
                  {"2 arguments (\".0\" \".1\"; the board runs \"tarvelin .N\", with one); nothing metered, .0 "
                   "handed off"},
                  0, {".0"}, false},
        SysopCase{"NumberOfNoNetwork", [](TempHost&) {}, {".5"}, "Network 5 is not configured.\n",
                  {"the argument \".5\" selects no network (DATA/NETWORKS.DAT holds 1 network, .0); nothing "
                   "metered, .5 handed off"},
                  0, {".5"}, false, {".5"}, 10, "network 5: not configured; the run hands off with .5",
                  {"network 5 is not configured: DATA/NETWORKS.DAT holds 1 network, .0"}},
        SysopCase{"NetworksDatMissing", [](TempHost& h) { h.remove("DATA/NETWORKS.DAT"); }, {".0"},
                  "Network 0 is not configured.\n",
                  {"the argument \".0\" selects no network (DATA/NETWORKS.DAT is missing or cannot be opened); "
                   "nothing metered, .0 handed off"},
                  0, {".0"}, false, {".0"}, 10,
                  "NETWORKS.DAT: DATA/NETWORKS.DAT is missing or cannot be opened (no file of that name, in any "
                  "case)",
                  {"network 0 is not configured: DATA/NETWORKS.DAT is missing or cannot be opened"}},
        // Statistics that are not kept, and settings read otherwise than
        // they were written.
        SysopCase{"MainDirectoryNotWritable",
                  [](TempHost& h) { executable(h, "NETWRK1.EXE", kQuietProcessor); }, {".0"}, kBanner + kWalk,
                  {"KOVA.INI cannot be created in {root} (the main directory cannot be written): traffic logging is "
                   "off for this run; let the board's user write there, or put a KOVA.INI with a [Tarvelin] section "
                   "(TRAFFIC_LOG=Yes and DAYS_LOGGED=7) in it or in its parent"},
                  7, {}, false, {".0"}, 10, "TRAFFIC_LOG: off (KOVA.INI cannot be created)",
                  {"KOVA.INI cannot be created in {root} (the main directory cannot be written): traffic logging is "
                   "off; let the board's user write there, or put a KOVA.INI with a [Tarvelin] section "
                   "(TRAFFIC_LOG=Yes and DAYS_LOGGED=7) in it or in its parent"},
                  true},
        SysopCase{"TrafficLogMaybe", [](TempHost& h) { kova(h, "[Tarvelin]\r\nTRAFFIC_LOG=maybe\r\n"); }, {".0"},
                  kBanner + kWalk, {kMaybe}, 0, {".0"}, false, {".0"}, 9, "TRAFFIC_LOG: off (from TRAFFIC_LOG)",
                  {kMaybe}},
        SysopCase{"KeyWithWhiteSpaceInFront", [](TempHost& h) { kova(h, "[Tarvelin]\r\n TRAFFIC_LOG=No\r\n"); },
                  {".0"}, kBanner + kWalk, {kIndented}, 0, {".0"}, false, {".0"}, 9,
                  "TRAFFIC_LOG: off (no TRAFFIC_LOG line)", {kIndented}},
        SysopCase{"MisspeltKey", [](TempHost& h) { kova(h, "[Tarvelin]\r\nTRAFFIC_LGO=No\r\n"); }, {".0"},
                  kBanner + kWalk, {kMisspelt}, 0, {".0"}, false, {".0"}, 9, "TRAFFIC_LOG: off (no TRAFFIC_LOG line)",
                  {kMisspelt}},
        SysopCase{"DaysLoggedOutOfRange",
                  [](TempHost& h) { kova(h, "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=99999\r\n"); }, {".0"},
                  kBanner + kWalk, {kDays}, 0, {".0"}, true, {".0"}, 9,
                  "DAYS_LOGGED: 7 (default; DAYS_LOGGED reads as -31073)", {kDays}},
        SysopCase{"SectionWithOnlyDaysLogged", [](TempHost& h) { kova(h, "[Tarvelin]\r\nDAYS_LOGGED=14\r\n"); },
                  {".0"}, kBanner + kWalk, {kOnlyDays}, 0, {".0"}, false, {".0"}, 9,
                  "TRAFFIC_LOG: off (no TRAFFIC_LOG line)", {kOnlyDays}},
        // The header of the sysop's section read as meant: nothing said,
        // nothing appended, logging off as the section says.
        SysopCase{"HeaderWithAComment", [](TempHost& h) { kova(h, "[Tarvelin] ; meter\r\nTRAFFIC_LOG=No\r\n"); },
                  {".0"}, kBanner + kWalk, {}, 0, {".0"}, false},
        // A header with other text after it is none: the run appends the
        // section as before, and the line is named.
        SysopCase{"HeaderWithTextAfterIt", [](TempHost& h) { kova(h, "[Tarvelin] meter\r\nTRAFFIC_LOG=No\r\n"); },
                  {".0"}, kBanner + kWalk,
                  {kLookalike + "from TRAFFIC_LOG), DAYS_LOGGED 7 (from DAYS_LOGGED)"}, 0, {".0"}, true, {".0"}, 9,
                  "TRAFFIC_LOG: on (default)", {kLookalike + "default), DAYS_LOGGED 7 (default)"}},
        // The processor: what the hand-off needs, tested beforehand.
        SysopCase{"ProcessorNotExecutable", [](TempHost& h) { ::chmod(h.path("NETWRK1.EXE").c_str(), 0644); },
                  {".0"}, kBanner + kWalk,
                  {"cannot start NETWRK1.EXE: no executable file of that name (any case) in the current directory "
                   "or on PATH; ./NETWRK1.EXE is there but not executable: chmod +x NETWRK1.EXE; mail not handed "
                   "off"},
                  255, {}, true, {".0"}, 12, "processor: ./NETWRK1.EXE (not executable: chmod +x NETWRK1.EXE)",
                  {"./NETWRK1.EXE is not executable: chmod +x NETWRK1.EXE; the run exits with 255 and does not hand "
                   "the mail off"}},
        SysopCase{"InterpreterMissing",
                  [](TempHost& h) { executable(h, "NETWRK1.EXE", "#!/no/such/interpreter\nexit 0\n"); }, {".0"},
                  kBanner + kWalk,
                  {"cannot start ./NETWRK1.EXE: No such file or directory; make it a program this system can run: "
                   "its \"#!\" line names /no/such/interpreter, which does not exist; mail not handed off"},
                  255, {}, true, {".0"}, 12,
                  "processor: ./NETWRK1.EXE (a script that cannot be started: its \"#!\" line names "
                  "/no/such/interpreter, which does not exist)",
                  {"./NETWRK1.EXE cannot be started: its \"#!\" line names /no/such/interpreter, which does not "
                   "exist; the run exits with 255"}},
        SysopCase{"ScriptWithDosLineEnds", [](TempHost& h) { executable(h, "NETWRK1.EXE", "#!/bin/sh\r\nexit 0\r\n"); },
                  {".0"}, kBanner + kWalk,
                  {"cannot start ./NETWRK1.EXE: No such file or directory; make it a program this system can run: "
                   "its \"#!\" line names /bin/sh followed by a carriage return, which does not exist (the script "
                   "has DOS line ends: save it with LF line ends); mail not handed off"},
                  255, {}, true, {".0"}, 12,
                  "processor: ./NETWRK1.EXE (a script that cannot be started: its \"#!\" line names /bin/sh "
                  "followed by a carriage return, which does not exist (the script has DOS line ends: save it with "
                  "LF line ends))",
                  {"./NETWRK1.EXE cannot be started: its \"#!\" line names /bin/sh followed by a carriage return, "
                   "which does not exist (the script has DOS line ends: save it with LF line ends); the run exits "
                   "with 255"}}),
    [](const ::testing::TestParamInfo<SysopCase>& p) { return std::string(p.param.name); });

// KOVA.INI's bytes stay as the sysop wrote them when the header carries a
// comment (no second section), and the run reads its lines: logging off.
TEST(SysopE2E, HeaderWithACommentAppendsNothing) {
  TempHost host;
  host.standardLayout();
  host.write("NET/P1.NET", kPost);
  const std::string text = "; the board's settings\r\n[Tarvelin] ; meter\r\nTRAFFIC_LOG=No\r\n\r\n[Other]\r\nX=1\r\n";
  host.write("KOVA.INI", text);
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(host.read("KOVA.INI"), text);
  EXPECT_EQ(host.list("NET"), std::vector<std::string>{"P1.NET"});
  RunResult checked = host.run({"check", host.root(), ".0"}, {}, false, TARVELIN_STATS_BINARY);
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_NE(checked.out.find("TRAFFIC_LOG: off (from TRAFFIC_LOG)\n"), std::string::npos) << checked.out;
}

}  // namespace
}  // namespace tarvelin::testing
