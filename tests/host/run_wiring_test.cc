// The run with traffic logging on builds the host network data before the
// banner, ends with exit code 1 and no hand-off when SUBS.DAT is missing,
// and releases the tables at its end.
#include "driver/run.h"

#include "host/host_fixture.h"

namespace tarvelin::testing {
namespace {

// TESTNET is the name of the one network the fixture writes, so this text has to change with it.
const std::string kBanner = "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n";

class RunWiring : public ::testing::Test {
 protected:
  RunWiring() : os(host.root()), run(os) {
    host.writeConfig("DATA/");
    host.writeNetworks("DATA/", {{"TESTNET", "NET/", 1}});
    host.makeDir("NET");
  }
  // The argument ".0" picks network 0, the only one in the table. The settings file is written
  // anew on each call, before the run reads it.
  Outcome execute(bool trafficLog) {
    host.write("KOVA.INI", std::string("[Tarvelin]\r\nTRAFFIC_LOG=") + (trafficLog ? "Yes" : "No") + "\r\n");
    return run.execute({".0"});
  }

  // Members are built in the order they are declared: os needs the host's root and run needs os,
  // so this order must stay.
  TempHost host;
  RootedPlatform os;
  tarvelin::Run run;
};

// A packet is pending, so the run would have work to do, and the missing table still stops it
// first.
TEST_F(RunWiring, MissingSubsDatEndsWithExitOne) {
  host.write("NET/P1.NET", "");
  Outcome outcome = execute(true);
  EXPECT_EQ(outcome.kind, Outcome::Kind::Exit);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(os.out, "\nDATA/SUBS.DAT not found.\n");  // no banner, no analysis
}

// The unknown-network message is printed while the tables are built, so its place ahead of the
// banner proves the order.
TEST_F(RunWiring, TablesBuiltBeforeTheBannerAndReleasedAtTheEnd) {
  host.write("DATA/SUBS.DAT", subBoard(0) + subBoard(0));
  host.write("DATA/SUBS.XTR", "!1\n$NOWHERE 5\n$TESTNET 5\n");
  host.write("NET/CALLOUT.NET", "@1 @2");
  Outcome outcome = execute(true);
  EXPECT_EQ(outcome.kind, Outcome::Kind::HandOff);
  EXPECT_EQ(os.out, "Unknown network 'NOWHERE' in SUBS.XTR\n" + kBanner);
  // Tables that are empty at the end would also fit a run that never loaded them. This one open,
  // together with the message above, shows that they were read.
  EXPECT_EQ(os.opens["NET/CALLOUT.NET"], 1);
  const HostData& d = run.context().hostData;
  EXPECT_TRUE(d.subBoards.empty() && d.memberships.empty() && d.hostedIndex.empty());
  EXPECT_EQ(d.callOutCount, 0u);
}

// There is no SUBS.DAT here, which would end the run with exit code 1 if logging were on. The
// unknown network in SUBS.XTR goes unreported too.
TEST_F(RunWiring, NothingLoadedWithLoggingOff) {
  host.write("DATA/SUBS.XTR", "!0\n$NOWHERE 5\n");
  Outcome outcome = execute(false);
  EXPECT_EQ(outcome.kind, Outcome::Kind::HandOff);
  EXPECT_EQ(os.out, kBanner);
  EXPECT_EQ(os.opens.count("DATA/SUBS.DAT"), 0u);
}

TEST(HostDataE2E, MissingSubsDatExitsOneWithoutHandOff) {
  TempHost host;
  host.standardLayout();
  host.remove("DATA/SUBS.DAT");
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=7\r\n");
  host.write("NET/P1.NET", "");
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.out, "\nDATA/SUBS.DAT not found.\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.handOffs.empty());
}

}  // namespace
}  // namespace tarvelin::testing
