// Other nodes holding host files: another process holds one of the files a
// run reads in a conflicting sharing mode for longer than the retry. Each
// open waits about a second and then fails as the file's rules say, and the
// run comes out exactly as it does without the file (for KOVA.INI: as with
// logging off), the held file untouched. A node that only reads, in deny
// write, lets the run read and costs it no wait.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <ctime>

#include "support/full_host.h"
#include "support/holder.h"

namespace tarvelin::testing {
namespace {

using Clock = std::chrono::steady_clock;
using platform::Access;
using platform::Sharing;

struct Held {
  const char* file;  // relative to the host's root
  // What the run must print (all of it, or, with `endsOnly`, its end), hand
  // off with and exit with.
  const char* out;
  bool endsOnly;
  bool handsOff;
  int exitCode;
  int waits;  // opens of the file that wait out the retry
  // A table of the day that comes out otherwise than with the file read
  // (so that the run is seen to go on without it); none when the file
  // changes no count.
  bool changesSystemTable;
  // A file the run goes on without: the held file is named on standard
  // error, one line beyond the twin's.
  bool namedUnreadable;
};

// Test names show the file, not the bytes of the case.
void PrintTo(const Held& c, std::ostream* out) { *out << c.file; }

class Contention : public ::testing::TestWithParam<Held> {
 protected:
  Contention() : full(host, options()) {}

  static FullHostOptions options() {
    FullHostOptions o;
    o.today = static_cast<int64_t>(std::time(nullptr));
    o.dateOf = utcDate;
    return o;
  }

  TreeImage comparable() const { return full.comparableTree(); }

  TempHost host;
  FullHost full;
};

TEST_P(Contention, HeldFileIsPassedOverAsTheRulesSay) {
  const Held& c = GetParam();
  const std::string file = c.file;

  // The run with every file there, and its twin: the same host without the
  // file (KOVA.INI: logging off).
  full.restore();
  RunResult whole = host.run({".0"});
  const std::string wholeSystems = host.read("NET/" + full.todaySystemTable());
  full.restore();
  if (file == "KOVA.INI") {
    host.write(file, "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
  } else {
    host.remove(file);
  }
  RunResult twin = host.run({".0"});
  TreeImage twinTree = comparable();
  twinTree.erase(file);

  full.restore();
  RunResult held;
  long ms = 0;
  {
    Holder other(host.path(file), Access::ReadWrite, Sharing::DenyReadWrite);
    ASSERT_TRUE(other.held);
    auto t0 = Clock::now();
    held = host.run({".0"});
    ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
  }
  if (c.endsOnly) {
    const std::string end = c.out;
    EXPECT_TRUE(held.out.size() >= end.size() &&
                held.out.compare(held.out.size() - end.size(), end.size(), end) == 0)
        << held.out;
  } else {
    EXPECT_EQ(held.out, c.out);
  }
  EXPECT_EQ(held.exitCode, c.exitCode);
  EXPECT_EQ(held.handOffs, c.handsOff ? std::vector<std::string>{".0"} : std::vector<std::string>{});
  // Each open waited out about a second of retries, and no more.
  EXPECT_GE(ms, 900L * c.waits);
  EXPECT_LT(ms, 1000L * c.waits + 3000);

  // As without the file, and the file untouched.
  EXPECT_EQ(held.out, twin.out);
  EXPECT_EQ(held.exitCode, twin.exitCode);
  EXPECT_EQ(held.handOffs, twin.handOffs);
  if (c.namedUnreadable) {
    EXPECT_EQ(held.err, twin.err + "tarvelin: " + file +
                            " cannot be read (it cannot be opened: no permission, not a plain file, or held by "
                            "another node); the run goes on as if it were missing\n");
  }
  EXPECT_EQ(host.read(file), full.original().at(file));
  TreeImage tree = comparable();
  tree.erase(file);
  EXPECT_EQ(tree.size(), twinTree.size());
  for (const auto& [rel, bytes] : twinTree) {
    auto at = tree.find(rel);
    EXPECT_TRUE(at != tree.end() && at->second == bytes) << rel << " differs from the run without " << file;
  }
  EXPECT_EQ(full.problems(After::Refusal), "");
  if (c.changesSystemTable) {
    EXPECT_NE(host.read("NET/" + full.todaySystemTable()), wholeSystems);
  }
}

INSTANTIATE_TEST_SUITE_P(
    HostFiles, Contention,
    ::testing::Values(
        // Before anything else: the not-found report, and the hand-off with .0.
        Held{"CONFIG.DAT", "\nCONFIG.DAT not found.\n", false, true, 0, 1, false, false},
        // No network table: nothing to meter; the host's processor runs.
        Held{"DATA/NETWORKS.DAT", "Network 0 is not configured.\n", false, true, 0, 1, false, false},
        // The run ends without the hand-off, after the roll-up.
        Held{"DATA/SUBS.DAT", "\nDATA/SUBS.DAT not found.\n", true, false, 1, 1, false, false},
        // Without it the memberships come from SUBS.DAT.
        Held{"DATA/SUBS.XTR", "  Analyzing P5.NET\n\n", true, true, 0, 1, false, true},
        // No directory: the posts are classified without it.
        Held{"NET/BBSDATA.NET", "  Analyzing P5.NET\n\n", true, true, 0, 1, true, true},
        Held{"NET/CALLOUT.NET", "  Analyzing P5.NET\n\n", true, true, 0, 1, false, true},
        // No settings: logging off, KOVA.INI left as it is.
        Held{"KOVA.INI", "  Analyzing P5.NET\n\n", true, true, 0, 1, true, false}),
    [](const ::testing::TestParamInfo<Held>& param) {
      std::string name = param.param.file;
      std::string out;
      for (char ch : name) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return out;
    });

// The files a whole run reads, each held by a node that reads it and keeps
// writers out: the run reads it all the same, without waiting.
TEST(Contention, ReadersInDenyWriteCostNothing) {
  TempHost host;
  FullHostOptions o;
  o.today = static_cast<int64_t>(std::time(nullptr));
  o.dateOf = utcDate;
  FullHost full(host, o);
  RunResult alone = host.run({".0"});
  ASSERT_EQ(alone.exitCode, 0);
  TreeImage aloneTree = readTree(host.root());
  for (const char* file : {"CONFIG.DAT", "DATA/NETWORKS.DAT", "KOVA.INI", "DATA/SUBS.DAT",
                           "DATA/SUBS.XTR", "NET/BBSDATA.NET", "NET/CALLOUT.NET"}) {
    SCOPED_TRACE(file);
    full.restore();
    Holder reader(host.path(file), Access::ReadOnly, Sharing::DenyWrite);
    ASSERT_TRUE(reader.held);
    auto t0 = Clock::now();
    RunResult r = host.run({".0"});
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_LT(ms, 900);
    EXPECT_EQ(r.out, alone.out);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
    EXPECT_EQ(full.problems(After::CleanRun), "");
    // The statistics come out as without the reader.
    for (const auto& [rel, bytes] : aloneTree) {
      if (rel.size() == 16 && (rel.rfind("NET/SUB", 0) == 0 || rel.rfind("NET/CON", 0) == 0)) {
        EXPECT_EQ(host.read(rel), bytes) << rel;
      }
    }
  }
}

}  // namespace
}  // namespace tarvelin::testing
