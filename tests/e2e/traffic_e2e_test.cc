// The meter's statistics end to end, as a sysop meets them: a day's posts
// counted into that day's tables, and on a later day rolled up into the
// month's tables with their reports. The clock is set with faketime.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/container_builder.h"
#include "support/packet_builder.h"
#include "support/temp_host.h"
#include "support/traffic_builder.h"

namespace tarvelin::testing {
namespace {

const char* kFakeTimeLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

std::vector<std::string> at(const std::string& when) {
  // The sanitizer build would refuse a preloaded library ahead of its own.
  return {std::string("LD_PRELOAD=") + kFakeTimeLib, "FAKETIME=@" + when, "FAKETIME_DONT_FAKE_MONOTONIC=1",
          "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
}

std::string line(int number, int live, int mainType, int minorType) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "    Analyzing #%d/%d,  Type=%d-%-10d\r", number, live, mainType, minorType);
  return buf;
}

class TrafficE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kFakeTimeLib, R_OK) != 0) GTEST_SKIP() << "faketime is not installed";
    host.standardLayout();
    host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=7\r\n");
    // Own system 1; system 4 a direct neighbour, 9 behind it.
    host.write("NET/BBSDATA.NET", systemRecord(4, 4, 1) + systemRecord(9, 4, 2));
    host.write("NET/CALLOUT.NET", "@4\r\n");
  }
  TempHost host;
};

TEST_F(TrafficE2E, ADayCountedThenRolledUp) {
  Pk a{0, 0, 9, 0, 3, 12, {1, 9}, std::string(100, 'a'), 820000000, 0, {}, {}};  // local
  Pk b{4, 0, 9, 0, 26, 0, {}, std::string("GENERAL\0", 8) + std::string(42, 'b'), 820000000, 0, {}, {}};
  Pk c{0, 0, 9, 0, 5, 3, {4}, std::string(2000, 'c'), 820000000, 0, {}, {}};  // through, 4 direct
  std::string twenty = packet(mailPacket(20, 0));
  std::string p1 = packet(a) + twenty + packet(b) + twenty + packet(c);
  host.write("NET/P1.NET", p1);

  // 5 March 2026, noon UTC.
  RunResult r = host.run({".0"}, at("2026-03-05 12:00:00"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n  Analyzing P1.NET\n" +
                       line(1, 5, 3, 12) + line(2, 5, 20, 0) + line(3, 5, 26, 0) + line(4, 5, 20, 0) +
                       line(5, 5, 5, 3) + "\n");
  EXPECT_EQ(host.read("NET/SUBD0305.DAT"),
            subRec("12", 1, 1) + subRec("3", 2, 1) + subRec("GENERAL", 2, 1));
  EXPECT_EQ(host.read("NET/COND0305.DAT"), sysRec(1, 1, 100, 0, 0) + sysRec(4, 1, 2000, 1, 100));
  std::string deleted = p1;
  deleted.replace(packet(a).size() + twenty.size() + packet(b).size() + 8, 2, "\xFF\xFF");
  EXPECT_EQ(host.read("NET/P1.NET"), deleted);

  // The same day again adds to the day's tables; the host's processor has
  // taken the first file away in between.
  host.remove("NET/P1.NET");
  host.write("NET/P2.NET", packet(c));
  host.run({".0"}, at("2026-03-05 13:00:00"));
  EXPECT_EQ(host.read("NET/SUBD0305.DAT"),
            subRec("12", 1, 1) + subRec("3", 2, 2) + subRec("GENERAL", 2, 1));
  EXPECT_EQ(host.read("NET/COND0305.DAT"), sysRec(1, 1, 100, 0, 0) + sysRec(4, 2, 4000, 1, 100));

  // The next day: the 5th is reported, merged into March 2026 and deleted.
  host.remove("NET/P2.NET");
  r = host.run({".0"}, at("2026-03-06 12:00:00"));
  EXPECT_EQ(r.out, "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n");
  EXPECT_EQ(host.list("NET"), (std::vector<std::string>{"BBSDATA.NET", "CALLOUT.NET", "COND0305.LOG",
                                                        "CONM0326.DAT", "CONM0326.LOG", "SUBD0305.LOG",
                                                        "SUBM0326.DAT", "SUBM0326.LOG"}));
  const std::string subReport =
      "SubType  Msgs   Dest\r\n-------  -----  -----\r\n"
      "     12  1      Local\r\n      3  2      Thru\r\nGENERAL  1      Thru\r\n";
  EXPECT_EQ(host.read("NET/SUBD0305.LOG"), subReport);
  EXPECT_EQ(host.read("NET/SUBM0326.LOG"), subReport);
  EXPECT_EQ(host.read("NET/SUBM0326.DAT"),
            subRec("12", 1, 1) + subRec("3", 2, 2) + subRec("GENERAL", 2, 1));
  EXPECT_EQ(host.read("NET/CONM0326.DAT"), sysRec(1, 1, 100, 0, 0) + sysRec(4, 2, 4000, 1, 100));
  const std::string sysReport =
      "        Local   Local   Thru    Thru    Total   Total\r\n"
      "System  Posts   KBytes  Posts   KBytes  Posts   KBytes\r\n"
      "------  ------  ------  ------  ------  ------  ------\r\n"
      "1       1       1       0       0       1       1\r\n"
      "4       2       4       1       1       3       5\r\n"
      "------  -----  ------  -----  ------  -----  ------\r\n\r\n"
      "Totals\r\n------\r\n"
      "Local Posts : 3\r\nLocal KBytes: 5\r\nThru Posts  : 1\r\nThru KBytes : 1\r\n"
      "Total Posts : 4\r\nTotal KBytes: 5\r\n";
  EXPECT_EQ(host.read("NET/COND0305.LOG"), sysReport);
  EXPECT_EQ(host.read("NET/CONM0326.LOG"), sysReport);
}

// NETWORKS.DAT may spell the network directory in another letter case than
// the disk does, as DOS names are matched: every file the run makes (the
// expansion's TEMP.NET, the day's tables, the roll-up's reports, month
// tables and their temporaries, the lock) goes into the directory as it
// stands on disk, and nothing is made under the other spelling.
TEST_F(TrafficE2E, ADirectorySpelledInAnotherCaseIsTheOneOnDisk) {
  host.writeNetworks("DATA/", {{"TESTNET", "net/", 1}});
  Pk a{0, 0, 9, 0, 3, 12, {1, 9}, std::string(100, 'a'), 820000000, 0, {}, {}};  // local
  Pk c{0, 0, 9, 0, 5, 3, {4}, std::string(2000, 'c'), 820000000, 0, {}, {}};    // through, 4 direct
  const std::string posts = packet(a) + packet(c);
  host.write("NET/P1.NET", container("", storedBlock(posts)));
  // The run's texts keep the host's spelling of the directory.
  host.write("../OUTSIDE.DAT", posts);
  std::filesystem::create_symlink(host.path("../OUTSIDE.DAT"), host.path("NET/P5.NET"));
  const std::vector<std::string> rootNames{"CONFIG.DAT", "DATA", "KOVA.INI", "NET", "NETWRK1.ARGS", "NETWRK1.EXE"};

  RunResult r = host.run({".0"}, at("2026-03-05 12:00:00"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "tarvelin: net/P5.NET is a link to a file outside the network directory; passed over\n");
  EXPECT_EQ(r.out, "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n  Analyzing P1.NET\n\r" +
                       line(1, 2, 3, 12) + line(2, 2, 5, 3) + "\n");
  EXPECT_EQ(host.read("NET/P1.NET"), posts);
  EXPECT_EQ(host.read("NET/SUBD0305.DAT"), subRec("12", 1, 1) + subRec("3", 2, 1));
  EXPECT_EQ(host.read("NET/COND0305.DAT"), sysRec(1, 1, 100, 0, 0) + sysRec(4, 1, 2000, 1, 100));
  EXPECT_EQ(host.list("NET"), (std::vector<std::string>{"BBSDATA.NET", "CALLOUT.NET", "COND0305.DAT", "P1.NET",
                                                        "P5.NET", "SUBD0305.DAT"}));
  EXPECT_EQ(host.list(""), rootNames);

  // The next day's roll-up writes its reports and month tables there too.
  host.remove("NET/P1.NET");
  host.remove("NET/P5.NET");
  r = host.run({".0"}, at("2026-03-06 12:00:00"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(host.list("NET"), (std::vector<std::string>{"BBSDATA.NET", "CALLOUT.NET", "COND0305.LOG",
                                                        "CONM0326.DAT", "CONM0326.LOG", "SUBD0305.LOG",
                                                        "SUBM0326.DAT", "SUBM0326.LOG"}));
  EXPECT_EQ(host.read("NET/SUBM0326.DAT"), subRec("12", 1, 1) + subRec("3", 2, 1));
  EXPECT_EQ(host.list(""), rootNames);
}

TEST_F(TrafficE2E, LoggingOffCountsNothing) {
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
  host.write("NET/P1.NET", packet(Pk{0, 0, 9, 0, 3, 12, {1}, "x", 820000000, 0, {}, {}}));
  RunResult r = host.run({".0"}, at("2026-03-05 12:00:00"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(host.list("NET"), (std::vector<std::string>{"BBSDATA.NET", "CALLOUT.NET", "P1.NET"}));
}

// The class bytes of a sub-type record.
constexpr uint8_t kLocal = 1, kThru = 2;

// A type-26 post whose body is shorter than its seven name bytes takes the
// rest from the next header, as the file holds it after that header's
// repair: the deleted header the repair writes begins 01 00 01 00.
TEST_F(TrafficE2E, AShortTypeTwentySixNameReadsTheRepairedHeader) {
  const std::string valid = packet(Pk{1, 0, 9, 0, 3, 12, {}, "body", 820000000, 0, {}, {}});
  host.write("NET/P1.NET", packet(mailPacket(26, 0)) + std::string(24, '\xFF') + valid);
  host.write("NET/P2.NET", packet(mailPacket(26, 0, "AB")) + std::string(24, '\xFF') + valid);
  RunResult r = host.run({".0"}, at("2026-03-05 12:00:00"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(host.read("NET/SUBD0305.DAT"),
            subRec("\x01", kLocal, 1) + subRec("12", kLocal, 2) + subRec("AB\x01", kLocal, 1));
}

// A sub-type's record takes the class (local or through) of its latest
// post: within one file, from file to file of one run, and over today's
// table from an earlier run. System 4 is known, so a post addressed to it
// alone is through traffic counted by sub-type.
TEST_F(TrafficE2E, ASubTypeKeepsTheClassOfItsLatestPost) {
  auto post = [](uint16_t to, uint16_t subType) {
    return packet(Pk{to, 0, 9, 0, 3, subType, {}, "x", 820000000, 0, {}, {}});
  };
  // Within one file.
  host.write("NET/P1.NET", post(1, 12) + post(4, 12) + post(4, 13) + post(1, 13));
  host.run({".0"}, at("2026-03-05 12:00:00"));
  EXPECT_EQ(host.read("NET/SUBD0305.DAT"), subRec("12", kThru, 2) + subRec("13", kLocal, 2));

  // Over today's table from the earlier run.
  host.remove("NET/P1.NET");
  host.write("NET/P1.NET", post(1, 12) + post(4, 13));
  host.run({".0"}, at("2026-03-05 13:00:00"));
  EXPECT_EQ(host.read("NET/SUBD0305.DAT"), subRec("12", kLocal, 3) + subRec("13", kThru, 3));

  // From file to file of one run: the file analysed last decides.
  host.remove("NET/P1.NET");
  host.write("NET/P1.NET", post(4, 12) + post(1, 13));
  host.write("NET/P2.NET", post(1, 12) + post(4, 13));
  RunResult r = host.run({".0"}, at("2026-03-05 14:00:00"));
  const bool p2Last = r.out.find("Analyzing P2.NET") > r.out.find("Analyzing P1.NET");
  EXPECT_EQ(host.read("NET/SUBD0305.DAT"), subRec("12", p2Last ? kLocal : kThru, 5) +
                                               subRec("13", p2Last ? kThru : kLocal, 5));
}

// A run's two saves commit together: killed at any rename of a later run
// of the day (strace stops it there with SIGKILL), the next run of the day
// finds both tables with the killed run's counts or neither with them.
TEST_F(TrafficE2E, TheDaysTwoTablesHoldARunsCountsTogetherOrNot) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  host.write("NET/P1.NET", packet(Pk{1, 0, 9, 0, 3, 12, {}, "x", 820000000, 0, {}, {}}));
  host.run({".0"}, at("2026-03-05 12:00:00"));
  const std::string subOnce = subRec("12", kLocal, 1), sysOnce = sysRec(1, 1, 1, 0, 0);
  const std::string subTwice = subRec("12", kLocal, 2), sysTwice = sysRec(1, 2, 2, 0, 0);
  ASSERT_EQ(host.read("NET/SUBD0305.DAT"), subOnce);
  ASSERT_EQ(host.read("NET/COND0305.DAT"), sysOnce);
  const std::string kova = host.read("KOVA.INI"), pending = host.read("NET/P1.NET");
  int kills = 0;
  for (int n = 1; n < 40; ++n) {
    SCOPED_TRACE("killed at rename " + std::to_string(n));
    for (const std::string& name : host.list("NET"))
      if (name != "BBSDATA.NET" && name != "CALLOUT.NET") host.remove("NET/" + name);
    host.write("NET/SUBD0305.DAT", subOnce);
    host.write("NET/COND0305.DAT", sysOnce);
    host.write("NET/P1.NET", pending);
    host.write("KOVA.INI", kova);
    if (host.exists("NETWRK1.ARGS")) host.remove("NETWRK1.ARGS");
    const std::string renames = "rename,renameat,renameat2";
    std::vector<std::string> env = at("2026-03-05 13:00:00");
    RunResult r = host.run({"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + renames, "-e",
                            "inject=" + renames + ":signal=SIGKILL:when=" + std::to_string(n), TARVELIN_BINARY, ".0"},
                           env, false, "/usr/bin/strace");
    const bool killed = r.handOffs.empty();
    // The next run of the day, with nothing pending, settles what the kill
    // left.
    host.remove("NET/P1.NET");
    host.run({".0"}, at("2026-03-05 14:00:00"));
    const std::string sub = host.read("NET/SUBD0305.DAT"), sys = host.read("NET/COND0305.DAT");
    EXPECT_TRUE((sub == subOnce && sys == sysOnce) || (sub == subTwice && sys == sysTwice))
        << "SUBD0305.DAT " << (sub == subTwice ? "has" : "lacks") << " the killed run's counts, COND0305.DAT "
        << (sys == sysTwice ? "has" : "lacks") << " them";
    for (const std::string& name : host.list("NET")) EXPECT_EQ(name.find(".DA"), name.find(".DAT")) << name;
    if (!killed) break;
    ++kills;
  }
  EXPECT_GE(kills, 2);  // the kills reached the saves
}

// Posts counted by a run whose hand-off never started the processor (it is
// missing, or the run was killed after its saves) are not counted again by
// the next run while their files are pending: only what is new is counted,
// a changed file whole. Once a processor has started, a file it leaves
// behind is counted again, as always.
class PendingAfterAHandOff : public TrafficE2E {
 protected:
  static std::string post(uint16_t subType) {
    return packet(Pk{1, 0, 9, 0, 3, subType, {}, "x", 820000000, 0, {}, {}});
  }
  std::string subs() const { return host.read("NET/SUBD0305.DAT"); }
};

TEST_F(PendingAfterAHandOff, AProcessorThatCannotStartLeavesNothingToCountTwice) {
  host.remove("NETWRK1.EXE");
  host.write("NET/P1.NET", post(12) + post(12) + post(12));
  RunResult r = host.run({".0"}, at("2026-03-05 12:00:00"));
  ASSERT_EQ(r.exitCode, 255);
  ASSERT_EQ(subs(), subRec("12", kLocal, 3));
  // More arrives before the processor is back: a post at the end of the
  // file, and a new file.
  host.write("NET/P1.NET", host.read("NET/P1.NET") + post(13) + post(13));
  host.write("NET/P2.NET", post(14));
  host.writeStub(0);
  r = host.run({".0"}, at("2026-03-05 13:00:00"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(subs(), subRec("12", kLocal, 3) + subRec("13", kLocal, 2) + subRec("14", kLocal, 1));
  EXPECT_FALSE(host.exists("NET/TARVELIN.CNT"));
  // The processor started and left the files: they count again.
  host.run({".0"}, at("2026-03-05 14:00:00"));
  EXPECT_EQ(subs(), subRec("12", kLocal, 6) + subRec("13", kLocal, 4) + subRec("14", kLocal, 2));
}

TEST_F(PendingAfterAHandOff, AFileChangedInWhatWasCountedIsCountedWhole) {
  host.remove("NETWRK1.EXE");
  host.write("NET/P1.NET", post(12) + post(12));
  host.run({".0"}, at("2026-03-05 12:00:00"));
  ASSERT_EQ(subs(), subRec("12", kLocal, 2));
  host.write("NET/P1.NET", post(15) + post(12));
  host.writeStub(0);
  host.run({".0"}, at("2026-03-05 13:00:00"));
  EXPECT_EQ(subs(), subRec("12", kLocal, 3) + subRec("15", kLocal, 1));
}

TEST_F(PendingAfterAHandOff, ARunKilledAfterItsSavesLeavesNothingToCountTwice) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  host.write("NET/P1.NET", post(12) + post(12));
  // Killed as it starts the processor, its tables saved.
  const std::string spawns = "clone,clone3,fork,vfork";
  RunResult r = host.run({"-f", "-qq", "-o", "/dev/null", "-e", "inject=" + spawns + ":signal=SIGKILL:when=1",
                          TARVELIN_BINARY, ".0"},
                         at("2026-03-05 12:00:00"), false, "/usr/bin/strace");
  ASSERT_TRUE(r.handOffs.empty());
  ASSERT_EQ(subs(), subRec("12", kLocal, 2));
  host.run({".0"}, at("2026-03-05 13:00:00"));
  EXPECT_EQ(subs(), subRec("12", kLocal, 2));
  EXPECT_EQ(host.read("NET/COND0305.DAT"), sysRec(1, 2, 2, 0, 0));
}

}  // namespace
}  // namespace tarvelin::testing
