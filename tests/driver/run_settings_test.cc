// readRunSettings: which key decides traffic logging for the selected
// network, and how many days of reports are kept; readLockWait: how long
// the run waits for the network's lock, read before anything is created.
#include "driver/run_settings.h"

#include <gtest/gtest.h>

#include <optional>

#include "fileio/shared_file.h"
#include "ini/settings_dir.h"

namespace tarvelin::testing {
namespace {

// Runs the settings readers on a RunContext over a scratch directory and checks both what they
// store in the context and what they leave on disk. A table of file texts drives one parameterized
// test, which calls readLockWait first and readRunSettings second on the same context; the plain
// tests below cover file creation, the parent directory, a file held open elsewhere and a run with
// no network. Results are preset to values the readers must replace or must leave alone, so a
// reader that stores nothing is noticed. This constant is such a preset: no case expects -999 as a
// number of days read.
constexpr int16_t kUntouched = -999;

struct SettingsCase {
  std::string name;
  std::optional<std::string> kova;  // KOVA.INI, none when missing
  // Only a to z are upper-cased for the key lookup: "fido" finds TRAFFIC_LOG[FIDO], while "f\xe4"
  // becomes "F\xe4", misses the key F\xc4 and takes the general value.
  std::string network;              // the selected network's name
  bool trafficLog;
  // The network's own key comes first, then the general one, then 7; zero or text without a number
  // moves on to the next. A negative number is kept, and only the low 16 bits count: 65537 is
  // 0x10001 and gives 1.
  int16_t daysLogged;               // kUntouched when it must stay unset
  // Cases that leave this out expect the default. Unlike the days, a negative wait is not kept: -5
  // gives 300. The wait is also read when logging is off.
  int16_t lockWait = 300;           // seconds
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingsCase; without it a failure would dump the parameter's raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class RunSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(RunSettings, FromKovaIni) {
  const SettingsCase& c = GetParam();
  SettingsDir dir;
  if (c.kova) dir.write("KOVA.INI", *c.kova);
  RunContext ctx(dir.os);
  NetworkRecord net;
  net.networkName = c.network;
  ctx.networks.push_back(net);
  ctx.select(0);
  // Starts as the opposite of the expected value, so the check passes only if readRunSettings
  // stores the flag itself, for on and off alike.
  ctx.trafficLog = !c.trafficLog;
  ctx.daysLogged = kUntouched;
  readLockWait(ctx);
  EXPECT_EQ(ctx.lockWaitSeconds, c.lockWait);
  // The wait is read before the lock: the file is neither created nor
  // given the section.
  EXPECT_EQ(dir.exists("KOVA.INI"), c.kova.has_value());
  if (c.kova) {
    EXPECT_EQ(dir.read("KOVA.INI"), *c.kova);
  }
  readRunSettings(ctx);
  EXPECT_EQ(ctx.trafficLog, c.trafficLog);
  EXPECT_EQ(ctx.daysLogged, c.daysLogged);
  // Reading never rewrites a file that held the section.
  if (c.kova && c.kova->find("[Tarvelin]") != std::string::npos) {
    EXPECT_EQ(dir.read("KOVA.INI"), *c.kova);
  }
}

// The caller's lines need their own line ends; an empty argument gives a section that is there but
// holds no keys.
std::string kova(const std::string& lines) { return "; host settings\r\n[Tarvelin]\r\n" + lines; }

// A missing file or section means logging on for 7 days, but a section without the key means off.
// An empty or blank network value falls back to the general key; any other text decides by itself,
// so "maybe" is off even with TRAFFIC_LOG=Yes below it. In the garbage case the zero byte is added
// as a std::string, since a literal converted from a pointer would end there.
INSTANTIATE_TEST_SUITE_P(
    Settings, RunSettings,
    ::testing::Values(
        SettingsCase{"NoFileAnywhere", std::nullopt, "FIDO", true, 7},
        SettingsCase{"SectionMissing", "[Other]\r\nTRAFFIC_LOG=No\r\n", "FIDO", true, 7},
        SettingsCase{"SectionEmpty", kova(""), "FIDO", false, kUntouched},
        SettingsCase{"NetworkSaysNo", kova("TRAFFIC_LOG=Yes\r\nTRAFFIC_LOG[FIDO]=No\r\n"), "FIDO", false,
                     kUntouched},
        SettingsCase{"OtherNetworkFallsBack", kova("TRAFFIC_LOG=Yes\r\nTRAFFIC_LOG[FIDO]=No\r\n"), "WWIVNET",
                     true, 7},
        SettingsCase{"NetworkSaysYes", kova("TRAFFIC_LOG=No\r\nTRAFFIC_LOG[FIDO]=yes\r\n"), "FIDO", true, 7},
        SettingsCase{"EmptyNetworkValueFallsBackOn", kova("TRAFFIC_LOG[FIDO]=\r\nTRAFFIC_LOG=Yes\r\n"), "FIDO",
                     true, 7},
        SettingsCase{"EmptyNetworkValueFallsBackOff", kova("TRAFFIC_LOG[FIDO]=   \r\nTRAFFIC_LOG=No\r\n"),
                     "FIDO", false, kUntouched},
        SettingsCase{"MaybeIsOff", kova("TRAFFIC_LOG[FIDO]=maybe\r\nTRAFFIC_LOG=Yes\r\n"), "FIDO", false,
                     kUntouched},
        SettingsCase{"NameInCapitals", kova("TRAFFIC_LOG=Yes\r\nTRAFFIC_LOG[FIDO]=No\r\n"), "fido", false,
                     kUntouched},
        SettingsCase{"KeyLineInSmallLetters", kova("TRAFFIC_LOG=Yes\r\ntraffic_log[fido]=No\r\n"), "FIDO",
                     false, kUntouched},
        SettingsCase{"OnlyAToZUpperCased", kova("TRAFFIC_LOG=Yes\r\nTRAFFIC_LOG[F\xc4]=No\r\n"), "f\xe4",
                     true, 7},
        SettingsCase{"OtherBytesUnchanged", kova("TRAFFIC_LOG=Yes\r\nTRAFFIC_LOG[F\xe4-1]=No\r\n"), "f\xe4-1",
                     false, kUntouched},
        SettingsCase{"GeneralValueEmpty", kova("TRAFFIC_LOG=\r\n"), "FIDO", false, kUntouched},
        SettingsCase{"GeneralOnly", kova("TRAFFIC_LOG=1\r\n"), "FIDO", true, 7},
        SettingsCase{"DaysOfTheNetwork", kova("TRAFFIC_LOG=T\r\nDAYS_LOGGED[FIDO]=30\r\nDAYS_LOGGED=14\r\n"),
                     "FIDO", true, 30},
        SettingsCase{"DaysZeroFallsBack", kova("TRAFFIC_LOG=T\r\nDAYS_LOGGED[FIDO]=0\r\nDAYS_LOGGED=14\r\n"),
                     "FIDO", true, 14},
        SettingsCase{"DaysGeneral", kova("TRAFFIC_LOG=T\r\nDAYS_LOGGED=  12days\r\n"), "FIDO", true, 12},
        SettingsCase{"DaysNotANumber", kova("TRAFFIC_LOG=T\r\nDAYS_LOGGED[FIDO]=abc\r\nDAYS_LOGGED=x\r\n"),
                     "FIDO", true, 7},
        SettingsCase{"DaysNegative", kova("TRAFFIC_LOG=T\r\nDAYS_LOGGED=-3\r\n"), "FIDO", true, -3},
        SettingsCase{"DaysLow16Bits", kova("TRAFFIC_LOG=T\r\nDAYS_LOGGED=65537\r\n"), "FIDO", true, 1},
        SettingsCase{"DaysIgnoredWhenOff", kova("TRAFFIC_LOG=N\r\nDAYS_LOGGED=30\r\n"), "FIDO", false,
                     kUntouched},
        SettingsCase{"LfLinesAndGarbage",
                     "\x01\x02\n" + std::string(1, '\0') + "[x\n[Tarvelin]\nTRAFFIC_LOG\t=Yes\nDAYS_LOGGED=9",
                     "FIDO", true, 9},
        SettingsCase{"LockWaitGeneral", kova("TRAFFIC_LOG=Yes\r\nLOCK_WAIT=600\r\n"), "FIDO", true, 7, 600},
        SettingsCase{"LockWaitOfTheNetwork", kova("TRAFFIC_LOG=Y\r\nLOCK_WAIT[FIDO]=45\r\nLOCK_WAIT=600\r\n"),
                     "FIDO", true, 7, 45},
        SettingsCase{"LockWaitOfAnotherNetwork", kova("TRAFFIC_LOG=Y\r\nLOCK_WAIT[WWIV]=45\r\nLOCK_WAIT=600\r\n"),
                     "FIDO", true, 7, 600},
        SettingsCase{"LockWaitZeroFallsBack", kova("TRAFFIC_LOG=Y\r\nLOCK_WAIT[FIDO]=0\r\nLOCK_WAIT=20\r\n"),
                     "FIDO", true, 7, 20},
        SettingsCase{"LockWaitNegativeIsTheDefault", kova("TRAFFIC_LOG=Y\r\nLOCK_WAIT=-5\r\n"), "FIDO", true, 7},
        SettingsCase{"LockWaitNotANumber", kova("TRAFFIC_LOG=Y\r\nLOCK_WAIT=long\r\n"), "FIDO", true, 7},
        SettingsCase{"LockWaitWithLoggingOff", kova("TRAFFIC_LOG=No\r\nLOCK_WAIT=90\r\n"), "FIDO", false,
                     kUntouched, 90},
        SettingsCase{"LockWaitInAnotherSection", "[Other]\r\nLOCK_WAIT=90\r\n", "FIDO", true, 7}),
    [](const ::testing::TestParamInfo<SettingsCase>& p) { return p.param.name; });

TEST(RunSettings, CreatedFileHoldsTheDefaults) {
  SettingsDir dir;
  RunContext ctx(dir.os);
  ctx.networks.push_back(NetworkRecord{});
  ctx.select(0);
  readRunSettings(ctx);
  // Only the general keys are written, with no bracketed network key and no LOCK_WAIT, so the
  // default wait does not show in a new file.
  EXPECT_EQ(dir.read("KOVA.INI"),
            "; KOVA.INI created on Tue Mar  5 07:08:09 2024\r\n"
            "; by Corvandel's class IniFile 1.5\r\n"
            "\r\n"
            "[Tarvelin]\r\n"
            "TRAFFIC_LOG                 =Yes\r\n"
            "DAYS_LOGGED                 =7\r\n");
}

TEST(RunSettings, ParentFileUsedAndNoneCreated) {
  SettingsDir dir;
  // Three days differs from the default of 7, so the result proves that the parent's file was
  // read; Yes alone would not.
  dir.write("../KOVA.INI", kova("TRAFFIC_LOG=Yes\r\nDAYS_LOGGED=3\r\n"));
  RunContext ctx(dir.os);
  ctx.networks.push_back(NetworkRecord{});
  ctx.select(0);
  readRunSettings(ctx);
  EXPECT_TRUE(ctx.trafficLog);
  EXPECT_EQ(ctx.daysLogged, 3);
  EXPECT_FALSE(dir.exists("KOVA.INI"));
}

TEST(RunSettings, UnreadableFileTurnsLoggingOffSilently) {
  SettingsDir dir;
  const std::string text = kova("TRAFFIC_LOG=Yes\r\n");
  dir.write("KOVA.INI", text);
  platform::PosixPlatform other;
  // While this handle is open the run cannot read the file. That counts as logging off, not as a
  // missing file, which would turn logging on.
  fileio::Handle held = fileio::openHandle(other, dir.path("KOVA.INI"), platform::Access::ReadWrite);
  ASSERT_TRUE(held);
  RunContext ctx(dir.os);
  ctx.networks.push_back(NetworkRecord{});
  ctx.select(0);
  ctx.trafficLog = true;
  readRunSettings(ctx);
  EXPECT_FALSE(ctx.trafficLog);
  // Let go before the text is read back for the comparison.
  held.reset();
  EXPECT_EQ(dir.read("KOVA.INI"), text);
}

TEST(RunSettings, NoNetworkSelected) {
  SettingsDir dir;
  RunContext ctx(dir.os);
  // Preset to on, so that off must come from the call; with no network selected the defaults are
  // not used and no file is created.
  ctx.trafficLog = true;
  readRunSettings(ctx);
  EXPECT_FALSE(ctx.trafficLog);
  EXPECT_FALSE(dir.exists("KOVA.INI"));
}

}  // namespace
}  // namespace tarvelin::testing
