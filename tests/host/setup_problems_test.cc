// What a run reads otherwise than the sysop meant: the argument as the board
// passed it, and the lines of [Tarvelin] that the settings rule does not read
// as written, each with the setting in force; a section a sysop wrote well
// gives none.
#include "host/setup_problems.h"

#include <gtest/gtest.h>

#include <optional>

#include "ini/settings_dir.h"

namespace tarvelin::testing {
namespace {

// --- the argument ---------------------------------------------------------

struct ArgumentCase {
  // The name becomes part of the test's name, so it must be unique in its suite and hold only
  // letters and digits.
  std::string name;
  // These are the arguments without the program's own name, so an empty list means the program was
  // started with none.
  std::vector<std::string> args;
  std::string problem;  // empty: the board's ".N"
};

// GoogleTest finds this overload by argument lookup and prints the short name in place of a dump
// of the struct.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

// One template serves both suites, as it needs no more of a case than a name member.
template <typename Case>
std::string nameOf(const ::testing::TestParamInfo<Case>& p) {
  return p.param.name;
}

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, SayWhatWasRead) { EXPECT_EQ(argumentProblem(GetParam().args), GetParam().problem); }

// A reported argument still has a network number in force, and the message gives it: ".12345"
// keeps four digits and reads as 1234, while ". 2" reads as 2 in spite of the blank. Control
// characters are written as hex, so a trailing carriage return shows as \x0D. With no argument, or
// with more than one, the message names no network at all.
INSTANTIATE_TEST_SUITE_P(
    SetupProblems, Arguments,
    ::testing::Values(
        ArgumentCase{"OneDigit", {".1"}, ""},
        ArgumentCase{"FourDigits", {".0123"}, ""},
        ArgumentCase{"FiveDigits", {".12345"}, "the argument \".12345\" reads only its first four digits, as network 1234"},
        ArgumentCase{"StopAlone", {"."}, "the argument \".\" is not a full stop and digits (.N), and reads as network 0"},
        ArgumentCase{"SpaceAfterTheStop", {". 2"},
                     "the argument \". 2\" is not a full stop and digits (.N), and reads as network 2"},
        ArgumentCase{"Negative", {".-1"}, "the argument \".-1\" is not a full stop and digits (.N), and reads as network -1"},
        ArgumentCase{"Empty", {""}, "the argument \"\" is not a full stop and digits (.N), and reads as network 0"},
        ArgumentCase{"ControlCharacter", {".1\r"},
                     "the argument \".1\\x0D\" is not a full stop and digits (.N), and reads as network 1"},
        ArgumentCase{"Option", {"--help=x"},
                     "the argument \"--help=x\" is not a full stop and digits (.N; the only options are --help and "
                     "--version), and reads as network 0"},
        ArgumentCase{"None", {}, "no argument (the board runs \"tarvelin .N\")"},
        ArgumentCase{"Three", {".1", "x", ""},
                     "3 arguments (\".1\" \"x\" \"\"; the board runs \"tarvelin .N\", with one)"}),
    nameOf<ArgumentCase>);

// --- the settings lines ---------------------------------------------------

struct LinesCase {
  std::string name;
  // Line numbers in the expected texts count from 1 and include the section header, comments and
  // blank lines, so adding a line to a case shifts the numbers after it.
  std::string kova;                      // KOVA.INI as the sysop wrote it
  std::vector<std::string> problems;     // "@" stands for the file's path
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class SettingsLines : public ::testing::TestWithParam<LinesCase> {};

// Each case goes through a real file: it is written, its section is read, the settings in force
// are worked out from that same section, and the problems found are compared as a whole list, so
// their order counts too.
TEST_P(SettingsLines, NameEachLineNotReadAsWritten) {
  const LinesCase& c = GetParam();
  SettingsDir dir;
  dir.write("KOVA.INI", c.kova);
  IniFile ini(dir.os);
  // The section has to be found first, otherwise a case that expects no problems would pass
  // without having checked a line.
  ASSERT_EQ(ini.readSection("KOVA.INI", "Tarvelin"), 1);
  // The two names differ in case on purpose. A key for WWIVNET must still match the network
  // wwivnet, and only a key such as FIDOO, which fits neither, is reported as naming no network.
  NetworkRecord fido, wwiv;
  fido.networkName = "FIDO";
  wwiv.networkName = "wwivnet";
  const std::vector<NetworkRecord> networks = {fido, wwiv};
  std::vector<std::string> expected;
  // The loop takes a copy because the text is changed below while the case itself is const.
  for (std::string p : c.problems) {
    if (p[0] == '@') p = ini.filePath() + p.substr(1);
    expected.push_back(p);
  }
  EXPECT_EQ(settingsProblems(ini, true, "FIDO", networks, settingsOf(ini, "FIDO")), expected);
  // Looking for problems must leave the sysop's file byte for byte as it was.
  EXPECT_EQ(dir.read("KOVA.INI"), c.kova);
}

// This is the ending shared by the cases where TRAFFIC_LOG=Yes stays in force and no DAYS_LOGGED
// line is given.
const std::string kOn = "traffic logging on for FIDO (from TRAFFIC_LOG), DAYS_LOGGED 7 (default)";

// Numbers are cut to signed 16 bits before they are judged. 65537 - 65536 = 1, a usable value that
// stays in force although the line is reported. 99999 - 131072 = -31073 is below 1, so LOCK_WAIT
// falls back to 300. The same 99999 for DAYS_LOGGED gives no problem while logging is off, because
// the setting is not used then. Of two lines with the same key the first one counts, and a
// network's own key goes before the general one.
INSTANTIATE_TEST_SUITE_P(
    SetupProblems, SettingsLines,
    ::testing::Values(
        // A section a sysop wrote well: nothing to say.
        LinesCase{"WellWritten",
                  "[Tarvelin] ; the meter\r\n; DAYS_LOGGED=3\r\nTRAFFIC_LOG\t=Yes\r\ntraffic_log[wwivnet]=no\r\n"
                  "TRAFFIC_LOG[FIDO]=\r\n\r\nDAYS_LOGGED[FIDO]=0\r\nDAYS_LOGGED = 14 days\r\n   \r\nLOCK_WAIT=600\r\n",
                  {}},
        LinesCase{"NoEquals", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nTRAFFIC_LOG Yes\r\n",
                  {"@ line 3: \"TRAFFIC_LOG Yes\" is not a setting (it holds no \"=\"); in force: " + kOn}},
        LinesCase{"TabInFront", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\n\tDAYS_LOGGED=3\r\n",
                  {"@ line 3: \"\\x09DAYS_LOGGED=3\" is not read: a key starts in the first column; in force: "
                   "DAYS_LOGGED 7 (default)"}},
        LinesCase{"NetworkKeyOfNoNetwork", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nTRAFFIC_LOG[FIDOO]=No\r\n",
                  {"@ line 3: \"TRAFFIC_LOG[FIDOO]=No\" is not read: \"FIDOO\" is no network of NETWORKS.DAT; in "
                   "force: " + kOn}},
        LinesCase{"UnclosedNetworkKey", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nTRAFFIC_LOG[FIDO=No\r\n",
                  {"@ line 3: \"TRAFFIC_LOG[FIDO=No\" is not read: \"TRAFFIC_LOG[FIDO\" is no key of [Tarvelin] "
                   "(TRAFFIC_LOG, DAYS_LOGGED and LOCK_WAIT, each also as KEY[NETWORK]); in force: " + kOn}},
        LinesCase{"SetTwice", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\n\r\ntraffic_log=No\r\n",
                  {"@ line 4: \"traffic_log=No\" is not read: line 2 sets traffic_log before it; in force: " + kOn}},
        LinesCase{"NoValue", "[Tarvelin]\r\nTRAFFIC_LOG=\r\n",
                  {"@ line 2: \"TRAFFIC_LOG=\" has no value; in force: traffic logging off for FIDO (from "
                   "TRAFFIC_LOG)"}},
        LinesCase{"WordOfTheNetworkKey", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nTRAFFIC_LOG[FIDO]=ja\r\n",
                  {"@ line 3: \"TRAFFIC_LOG[FIDO]=ja\" is neither yes nor no (a value that begins with Y, 1 or T "
                   "turns logging on, N, 0 or F off); in force: traffic logging off for FIDO (from "
                   "TRAFFIC_LOG[FIDO])"}},
        // The network's own DAYS_LOGGED that reads as 0 falls back to the
        // general one, which then decides.
        LinesCase{"DaysOfTheNetworkNotANumber",
                  "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED[FIDO]=two weeks\r\nDAYS_LOGGED=14\r\n",
                  {"@ line 3: \"DAYS_LOGGED[FIDO]=two weeks\" is not a number and reads as 0; in force: DAYS_LOGGED "
                   "14 (from DAYS_LOGGED)"}},
        LinesCase{"DaysBelowOne", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=-3\r\n",
                  {"@ line 3: \"DAYS_LOGGED=-3\" is below 1; in force: DAYS_LOGGED 7 (default; DAYS_LOGGED reads as "
                   "-3)"}},
        LinesCase{"DaysPastSixteenBits", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=65537\r\n",
                  {"@ line 3: \"DAYS_LOGGED=65537\" is out of range (1 to 32767) and reads as 1; in force: "
                   "DAYS_LOGGED 1 (from DAYS_LOGGED)"}},
        LinesCase{"DaysNotReadWithLoggingOff", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\nDAYS_LOGGED=99999\r\n", {}},
        LinesCase{"LockWaitOutOfRange", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\nLOCK_WAIT=99999\r\n",
                  {"@ line 3: \"LOCK_WAIT=99999\" is out of range (1 to 32767) and reads as -31073; in force: "
                   "LOCK_WAIT 300 (default)"}},
        LinesCase{"SecondSection", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n[Other]\r\n[TARVELIN]\r\nTRAFFIC_LOG=Yes\r\n",
                  {"@ line 4: \"[Tarvelin]\" starts a second section of that name, whose lines are not read (the "
                   "one read starts at line 1); in force: traffic logging off for FIDO (from TRAFFIC_LOG)"}},
        LinesCase{"OnlyAnotherNetworksKey", "[Tarvelin]\r\nTRAFFIC_LOG[WWIVNET]=Yes\r\n",
                  {"@: [Tarvelin] has no TRAFFIC_LOG line for FIDO; in force: traffic logging off; add "
                   "TRAFFIC_LOG=Yes to log its traffic"}}),
    nameOf<LinesCase>);

TEST(SetupProblems, LinesPastTheThirtyLoaded) {
  SettingsDir dir;
  std::string text = "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n";
  // Values start at 1 because 0 is outside the range for LOCK_WAIT and could bring in problems of
  // its own. The first of these lines counts and the other 28 are repeats.
  for (int i = 0; i < 29; ++i) text += "LOCK_WAIT[FIDO]=" + std::to_string(i + 1) + "\r\n";
  // Were this line loaded, the network's own key would win and turn logging on. The message below
  // still gives logging as off, from the general key.
  text += "TRAFFIC_LOG[FIDO]=Yes\r\n";
  dir.write("KOVA.INI", text);
  IniFile ini(dir.os);
  ASSERT_EQ(ini.readSection("KOVA.INI", "Tarvelin"), 1);
  NetworkRecord fido;
  fido.networkName = "FIDO";
  std::vector<std::string> problems = settingsProblems(ini, true, "FIDO", {fido}, settingsOf(ini, "FIDO"));
  // This has to stop the test when the list is empty, as back() on an empty vector is undefined.
  ASSERT_FALSE(problems.empty());
  // The 28 repeats of LOCK_WAIT[FIDO] first, then the line past the 30th.
  EXPECT_EQ(problems.size(), 29u);
  EXPECT_EQ(problems.back(), ini.filePath() + " line 32: [Tarvelin] holds more than 30 setting lines; this one and "
                                              "those after it are not read; in force: traffic logging off for FIDO "
                                              "(from TRAFFIC_LOG)");
}

// The text depends on two fields together. An empty key means the default was used, and a key with
// a value below 1 means the line was read but the default of 7 is in force, so the text gives both
// numbers.
TEST(SetupProblems, DaysInForceAsTheRollUpKeepsThem) {
  RunSettings s;
  s.trafficLog = true;
  s.daysLogged = 7;
  EXPECT_EQ(daysInForceText(s), "7 (default)");
  s.daysLogged = 30;
  s.daysLoggedKey = "DAYS_LOGGED[FIDO]";
  EXPECT_EQ(daysInForceText(s), "30 (from DAYS_LOGGED[FIDO])");
  // This is what 99999 becomes in signed 16 bits: 99999 - 131072.
  s.daysLogged = -31073;
  s.daysLoggedKey = "DAYS_LOGGED";
  EXPECT_EQ(daysInForceText(s), "7 (default; DAYS_LOGGED reads as -31073)");
}

// A leading "./" is dropped from the advice and an absolute path is kept whole. A carriage return
// at the end of the interpreter's name belongs to the name the system looks up, so /bin/sh seems
// to be missing although it exists. The text therefore names the cause and the remedy.
TEST(SetupProblems, RemediesForTheProcessor) {
  EXPECT_EQ(chmodAdvice("./NETWRK1.EXE"), "chmod +x NETWRK1.EXE");
  EXPECT_EQ(chmodAdvice("/usr/local/bin/netwrk1.exe"), "chmod +x /usr/local/bin/netwrk1.exe");
  EXPECT_EQ(interpreterText("/no/sh", "does not exist"), "its \"#!\" line names /no/sh, which does not exist");
  EXPECT_EQ(interpreterText("/bin/sh\r", "does not exist"),
            "its \"#!\" line names /bin/sh followed by a carriage return, which does not exist (the script has DOS "
            "line ends: save it with LF line ends)");
}

}  // namespace
}  // namespace tarvelin::testing
