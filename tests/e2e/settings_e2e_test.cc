// The run settings as the host meets them: KOVA.INI created or found, the
// host's file left intact whatever it holds, and (once the sub-board step
// runs with logging on) which keys turn logging on.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio/shared_file.h"
#include "platform/posix_platform.h"
#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

const std::string kBanner = "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n";
const std::string kSection =
    "\r\n[Tarvelin]\r\nTRAFFIC_LOG                 =Yes\r\nDAYS_LOGGED                 =7\r\n";

// The first line of a created KOVA.INI for a time between `from` and `to`
// (the runs use TZ=UTC).
bool createdBetween(const std::string& file, time_t from, time_t to) {
  for (time_t t = from; t <= to; ++t) {
    struct tm tm {};
    gmtime_r(&t, &tm);
    char date[64];
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &tm);
    if (file.rfind(std::string("; KOVA.INI created on ") + date + "\r\n", 0) == 0) return true;
  }
  return false;
}

TEST(SettingsE2E, MissingKovaIniIsCreatedWithItsDefaults) {
  TempHost host;
  host.standardLayout();
  time_t before = std::time(nullptr);
  RunResult r = host.run({".0"});
  time_t after = std::time(nullptr);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  std::string kova = host.read("KOVA.INI");
  EXPECT_TRUE(createdBetween(kova, before, after)) << kova;
  size_t firstLine = kova.find("\r\n") + 2;
  EXPECT_EQ(kova.substr(firstLine), "; by Corvandel's class IniFile 1.5\r\n" + kSection);
  EXPECT_FALSE(host.exists("../KOVA.INI"));

  // The next run finds it and leaves it as it is.
  host.run({".0"});
  EXPECT_EQ(host.read("KOVA.INI"), kova);
}

TEST(SettingsE2E, KovaIniOfTheParentIsUsed) {
  TempHost host;
  host.standardLayout();
  const std::string text = "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n";
  host.write("../kova.ini", text);
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.out, kBanner);
  EXPECT_FALSE(host.exists("KOVA.INI"));
  EXPECT_EQ(host.read("../kova.ini"), text);
}

TEST(SettingsE2E, SectionAppendedToTheHostsFile) {
  TempHost host;
  host.standardLayout();
  const std::string nul(1, '\0');
  const std::string text = "[Kova]\r\nNODES=4\r\n" + nul + "\xff\x1a" + std::string(5000, 'z') + "\n[Tarvelin";
  host.write("KOVA.INI", text);
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(host.read("KOVA.INI"), text + "\r\n" + kSection);
}

TEST(SettingsE2E, KovaIniHeldByAnotherNodeIsLeftAlone) {
  TempHost host;
  host.standardLayout();
  const std::string text = "[Kova]\r\nNODES=4\r\n";
  host.write("KOVA.INI", text);
  platform::PosixPlatform node;
  fileio::Handle held = fileio::openHandle(node, host.path("KOVA.INI"), platform::Access::ReadWrite);
  ASSERT_TRUE(held);
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.out, kBanner);  // logging off for this run, no message
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  held.reset();
  EXPECT_EQ(host.read("KOVA.INI"), text);
}

// The section appended to KOVA.INI, or KOVA.INI created, on a disk that
// fills at every byte of the text: KOVA.INI is left as it was (cut back to
// its old length, or removed when the run made it), the run meters with
// logging off and hands off, and the next run appends the whole section.
TEST(SettingsE2E, AppendCutShortAtAnyByteLeavesKovaIniAsItWas) {
  const std::string other = "[Other]\r\nX=1";  // its last line without a line break
  const std::string warning =
      " exists but cannot be read or extended (a directory, no permission, or held by another node): traffic "
      "logging is off for this run\n";
  int cases = 0;
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "KOVA.INI without the section" : "no KOVA.INI");
    TempHost host;
    host.standardLayout();
    // A processor that writes nothing: its exit code tells the hand-off.
    host.write("NETWRK1.EXE", "#!/bin/sh\nexit 7\n");
    ::chmod(host.path("NETWRK1.EXE").c_str(), 0755);
    auto lay = [&] {
      if (present) host.write("KOVA.INI", other);
      else host.remove("KOVA.INI");
    };
    lay();
    const size_t before = present ? other.size() : 0;
    RunResult whole = host.run({".0"});
    const std::string appended = host.read("KOVA.INI").substr(before);
    ASSERT_EQ(appended.substr(appended.size() - kSection.size()), kSection);
    for (size_t k = 0; k < appended.size(); ++k) {
      SCOPED_TRACE("the disk full after " + std::to_string(k) + " bytes of the text");
      ++cases;
      lay();
      RunResult r = host.runWithFileSizeLimit({".0"}, before + k, /*fileTooLargeIgnored=*/true,
                                               {"ASAN_OPTIONS=detect_leaks=0"});
      EXPECT_EQ(r.exitCode, 7);  // the processor's own code: handed off
      EXPECT_EQ(r.out, kBanner);
      EXPECT_EQ(r.err, present ? "tarvelin: " + host.path("KOVA.INI") + warning : "");
      if (present) EXPECT_EQ(host.read("KOVA.INI"), other);
      else EXPECT_FALSE(host.exists("KOVA.INI"));
      // Nothing else is left behind (the run lock's file included).
      std::vector<std::string> laid = {"CONFIG.DAT", "DATA", "NET", "NETWRK1.EXE"};
      if (present) laid.insert(laid.begin() + 2, "KOVA.INI");
      EXPECT_EQ(host.list(""), laid);
      EXPECT_TRUE(host.list("NET").empty());
      // The next run, on a disk with room, finds no section and appends it whole.
      RunResult next = host.run({".0"});
      EXPECT_EQ(next.out, whole.out);
      std::string kova = host.read("KOVA.INI");
      EXPECT_EQ(kova.size(), before + appended.size());
      EXPECT_EQ(kova.substr(kova.size() - kSection.size()), kSection);
      if (::testing::Test::HasFailure()) break;
    }
  }
  RecordProperty("cases", cases);
}

// Which settings turn logging on, seen through its first effect: the run
// loads SUBS.DAT, and a host without one ends there with exit code 1 and no
// hand-off.
struct LoggingCase {
  std::string name;
  std::optional<std::string> kova;  // KOVA.INI lines, none when there is no file
  std::string network;
  bool on;
};

void PrintTo(const LoggingCase& c, std::ostream* os) { *os << c.name; }

class LoggingSettings : public ::testing::TestWithParam<LoggingCase> {};

TEST_P(LoggingSettings, DecideWhetherTheRunLoadsSubBoards) {
  const LoggingCase& c = GetParam();
  TempHost host;
  host.standardLayout();
  host.remove("DATA/SUBS.DAT");
  host.writeNetworks("DATA/", {{c.network, "NET/", 1}});
  if (c.kova) host.write("KOVA.INI", "[Tarvelin]\r\n" + *c.kova);
  RunResult r = host.run({".0"});
  if (c.on) {
    EXPECT_EQ(r.out, "\nDATA/SUBS.DAT not found.\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.handOffs.empty());
  } else {
    EXPECT_EQ(r.out, "\nTarvelin v1.01: Analyzing " + c.network + " pending files...\n\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    SettingsE2E, LoggingSettings,
    ::testing::Values(
        LoggingCase{"CreatedDefaults", std::nullopt, "FIDO", true},
        LoggingCase{"NetworkKeyFirst", "TRAFFIC_LOG=Yes\r\nTRAFFIC_LOG[FIDO]=No\r\n", "FIDO", false},
        LoggingCase{"OtherNetwork", "TRAFFIC_LOG=Yes\r\nTRAFFIC_LOG[FIDO]=No\r\n", "WWIVNET", true},
        LoggingCase{"NameInCapitals", "TRAFFIC_LOG=No\r\nTRAFFIC_LOG[FIDO]=Yes\r\n", "fido", true},
        LoggingCase{"EmptyNetworkValue", "TRAFFIC_LOG[FIDO]=\r\nTRAFFIC_LOG=Yes\r\n", "FIDO", true},
        LoggingCase{"Maybe", "TRAFFIC_LOG[FIDO]=maybe\r\nTRAFFIC_LOG=Yes\r\n", "FIDO", false},
        LoggingCase{"GeneralOff", "TRAFFIC_LOG=No\r\n", "FIDO", false}),
    [](const ::testing::TestParamInfo<LoggingCase>& p) { return p.param.name; });

}  // namespace
}  // namespace tarvelin::testing
