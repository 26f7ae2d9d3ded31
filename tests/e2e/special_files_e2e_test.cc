// Special files and links at the names a run uses. A pipe, a device or a
// directory at a host file is taken as that file's rule takes a file that
// cannot be opened: the run comes out as its twin without the file, in
// bounded time, and leaves the pipe, the link or the directory as it was; a
// file the run goes on without (SUBS.XTR, BBSDATA.NET, CALLOUT.NET) is named
// on standard error. A today's table that exists but
// cannot be read is left as it is, said on standard error, and not counted
// into. Nothing is written through a symbolic link: a P*.NET that is a link
// out of the network directory is passed over, and a planted TEMP.NET or
// table link leaves its target as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support/full_host.h"
#include "support/packet_builder.h"

namespace tarvelin::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

FullHostOptions nowOptions() {
  FullHostOptions o;
  o.today = static_cast<int64_t>(std::time(nullptr));
  o.dateOf = utcDate;
  return o;
}

enum class Special { Fifo, DevZero, DevUrandom, Directory };

struct SpecialCase {
  const char* file;
  Special kind;
};

std::string caseName(const SpecialCase& c) {
  std::string out;
  for (char ch : std::string(c.file)) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  switch (c.kind) {
    case Special::Fifo: return out + "_fifo";
    case Special::DevZero: return out + "_zero";
    case Special::DevUrandom: return out + "_urandom";
    case Special::Directory: break;
  }
  return out + "_directory";
}

class SpecialHostFile : public ::testing::TestWithParam<SpecialCase> {
 protected:
  SpecialHostFile() : full(host, nowOptions()) {}

  void plant(const SpecialCase& c) {
    std::string path = host.path(c.file);
    fs::remove(path);
    if (c.kind == Special::Fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else if (c.kind == Special::Directory) {
      fs::create_directory(path);
    } else {
      fs::create_symlink(c.kind == Special::DevZero ? "/dev/zero" : "/dev/urandom", path);
    }
  }
  bool stillPlanted(const SpecialCase& c) {
    struct stat st {};
    if (::lstat(host.path(c.file).c_str(), &st) != 0) return false;
    if (c.kind == Special::Directory) return S_ISDIR(st.st_mode);
    return c.kind == Special::Fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode);
  }

  TempHost host;
  FullHost full;
};

TEST_P(SpecialHostFile, IsTakenAsAFileThatCannotBeOpened) {
  const SpecialCase& c = GetParam();
  const std::string file = c.file;
  // The twin: the host without the file (KOVA.INI: with logging off, as a
  // KOVA.INI that cannot be opened leaves it).
  full.restore();
  if (file == "KOVA.INI") host.write(file, "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
  else host.remove(file);
  RunResult twin = host.run({".0"});
  TreeImage twinTree = full.comparableTree();
  twinTree.erase(file);
  twinTree.erase("NETWRK1.ARGS");

  full.restore();
  plant(c);
  auto t0 = Clock::now();
  RunResult r = host.run({".0"});
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count();
  EXPECT_LT(seconds, 10);
  EXPECT_EQ(r.out, twin.out);
  EXPECT_EQ(r.exitCode, twin.exitCode);
  EXPECT_EQ(r.handOffs, twin.handOffs);
  if (file == "KOVA.INI") {
    // Only the special file is said to be unreadable.
    EXPECT_EQ(twin.err, "");
    EXPECT_EQ(r.err, "tarvelin: " + host.path(file) +
                         " exists but cannot be read or extended (a directory, no permission, or held by another "
                         "node): traffic logging is off for this run\n");
  } else if (file == "DATA/SUBS.XTR" || file == "NET/BBSDATA.NET" || file == "NET/CALLOUT.NET") {
    // Named as the host's records name it; the run goes on without it.
    const char* reason = c.kind == Special::Directory
                             ? "a directory stands at its name"
                             : "it cannot be opened: no permission, not a plain file, or held by another node";
    EXPECT_EQ(r.err, twin.err + "tarvelin: " + file + " cannot be read (" + reason +
                         "); the run goes on as if it were missing\n");
  } else {
    EXPECT_EQ(r.err, twin.err);
  }
  EXPECT_TRUE(stillPlanted(c));
  TreeImage tree = full.comparableTree();
  tree.erase("NETWRK1.ARGS");
  if (c.kind == Special::Directory) tree.erase(file + "/");  // the planted directory, still empty
  EXPECT_EQ(tree, twinTree);
}

INSTANTIATE_TEST_SUITE_P(
    HostFiles, SpecialHostFile,
    ::testing::Values(SpecialCase{"CONFIG.DAT", Special::Fifo}, SpecialCase{"DATA/NETWORKS.DAT", Special::Fifo},
                      SpecialCase{"KOVA.INI", Special::Fifo}, SpecialCase{"KOVA.INI", Special::DevZero},
                      SpecialCase{"DATA/SUBS.DAT", Special::Fifo}, SpecialCase{"DATA/SUBS.DAT", Special::DevZero},
                      SpecialCase{"DATA/SUBS.XTR", Special::Fifo}, SpecialCase{"DATA/SUBS.XTR", Special::DevUrandom},
                      SpecialCase{"NET/BBSDATA.NET", Special::Fifo},
                      SpecialCase{"NET/BBSDATA.NET", Special::DevZero},
                      SpecialCase{"NET/CALLOUT.NET", Special::Fifo},
                      SpecialCase{"NET/CALLOUT.NET", Special::DevUrandom},
                      SpecialCase{"DATA/SUBS.XTR", Special::Directory},
                      SpecialCase{"NET/BBSDATA.NET", Special::Directory},
                      SpecialCase{"NET/CALLOUT.NET", Special::Directory},
                      // Its date heads the recovery log's lines (left out of the comparison).
                      SpecialCase{"TARVELIN.EXE", Special::Fifo}),
    [](const ::testing::TestParamInfo<SpecialCase>& p) { return caseName(p.param); });

// The subscriber lists of a host without SUBS.XTR, one a directory and one
// a pipe at its name: each is named on standard error, and the run comes
// out as its twin without them.
TEST(SubscriberListFiles, ThatCannotBeOpenedAreNamedAndPassedOver) {
  TempHost host;
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=7\r\n");
  // One sub-board, carried as sub-type 7 by network 0: NN7.NET names its host.
  std::string subBoard(63, '\0');
  subBoard[61] = 7;
  host.write("DATA/SUBS.DAT", subBoard);
  RunResult twin = host.run({".0"});
  const std::vector<std::string> twinTree = host.list("NET");

  host.makeDir("NET/ALLOW.NET");
  ASSERT_EQ(::mkfifo(host.path("NET/NN7.NET").c_str(), 0644), 0);
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.out, twin.out);
  EXPECT_EQ(r.exitCode, twin.exitCode);
  EXPECT_EQ(r.handOffs, twin.handOffs);
  EXPECT_EQ(r.err, twin.err +
                       "tarvelin: NET/ALLOW.NET cannot be read (a directory stands at its name); the run goes on as "
                       "if it were missing\n"
                       "tarvelin: NET/NN7.NET cannot be read (it cannot be opened: no permission, not a plain file, "
                       "or held by another node); the run goes on as if it were missing\n");
  std::vector<std::string> tree = host.list("NET");
  std::erase(tree, "ALLOW.NET");
  std::erase(tree, "NN7.NET");
  EXPECT_EQ(tree, twinTree);
  EXPECT_TRUE(fs::is_directory(host.path("NET/ALLOW.NET")));
  EXPECT_TRUE(fs::is_fifo(host.path("NET/NN7.NET")));
}

// Today's table exists but cannot be read (a pipe, a directory): it is left
// as it is, the run says so on standard error, and nothing is counted into
// it; the other table of the day is counted as always.
TEST(TodaysTable, ThatCannotBeReadIsLeftAsItIs) {
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a pipe" : "a directory");
    TempHost host;
    FullHost full(host, nowOptions());
    RunResult normal = host.run({".0"});
    const std::string systems = host.read("NET/" + full.todaySystemTable());
    full.restore();
    const std::string sub = "NET/" + full.todaySubTypeTable();
    host.remove(sub);
    if (fifo) ASSERT_EQ(::mkfifo(host.path(sub).c_str(), 0644), 0);
    else host.makeDir(sub);
    RunResult r = host.run({".0"});
    EXPECT_EQ(r.out, normal.out);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
    EXPECT_EQ(r.err, "tarvelin: " + sub + " cannot be read; this run's counts are not added to it\n");
    struct stat st {};
    ASSERT_EQ(::lstat(host.path(sub).c_str(), &st), 0);
    EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
    EXPECT_EQ(host.read("NET/" + full.todaySystemTable()), systems);
  }
}

// Links: a packet file that leads out of the network directory is passed
// over; one that stays in it is walked. TEMP.NET and the day's tables that
// are planted links are not written through.
TEST(Links, NothingIsWrittenThroughALinkOutOfTheDirectory) {
  TempHost host;
  FullHost full(host, nowOptions());
  RunResult normal = host.run({".0"});
  TreeImage normalTree = full.comparableTree();
  full.restore();

  // Outside the network directory, in the host's parent.
  const std::string outside = "../OUTSIDE.DAT";
  const std::string outsideBytes = full.original().at("NET/P5.NET");
  host.write(outside, outsideBytes);
  host.write("../TEMPTARGET.DAT", "not to be emptied");
  host.write("../TABLE.DAT", "not a table");
  host.remove("NET/P5.NET");
  fs::create_symlink(host.path(outside), host.path("NET/P5.NET"));
  fs::create_symlink(host.path("../TEMPTARGET.DAT"), host.path("NET/TEMP.NET"));
  // The temporary file of today's table, and the recovery log, as links.
  std::string staged = "NET/" + full.todaySubTypeTable();
  staged.back() = '$';
  fs::create_symlink(host.path("../TABLE.DAT"), host.path(staged));
  host.write("../LOG.DAT", "not a log");
  host.remove("NET/P3.LOG");
  fs::create_symlink(host.path("../LOG.DAT"), host.path("NET/P3.LOG"));
  RunResult r = host.run({".0"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.err, "tarvelin: NET/P5.NET is a link to a file outside the network directory; passed over\n");
  EXPECT_EQ(r.out.find("Analyzing P5.NET"), std::string::npos);
  EXPECT_EQ(host.read(outside), outsideBytes);
  EXPECT_EQ(host.read("../TEMPTARGET.DAT"), "not to be emptied");
  EXPECT_EQ(host.read("../TABLE.DAT"), "not a table");
  EXPECT_EQ(host.read("../LOG.DAT"), "not a log");
  EXPECT_TRUE(fs::is_symlink(host.path("NET/P5.NET")));
  // The compressed files were expanded all the same, each into a TEMP.NET
  // of its own; no packet file became a link.
  for (const PacketFileLayout& f : full.packetFiles()) {
    if (f.name == "P5.NET") continue;
    EXPECT_FALSE(fs::is_symlink(host.path("NET/" + f.name))) << f.name;
    EXPECT_EQ(full.comparableTree().at("NET/" + f.name), normalTree.at("NET/" + f.name)) << f.name;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(host.path("NET/TEMP.NET"))));

  // A link within the directory is walked as the file it leads to.
  full.restore();
  host.write("NET/P5.DAT", full.original().at("NET/P5.NET"));
  host.remove("NET/P5.NET");
  fs::create_symlink("P5.DAT", host.path("NET/P5.NET"));
  RunResult within = host.run({".0"});
  EXPECT_EQ(within.out, normal.out);
  EXPECT_EQ(within.err, "");
}

// P1.NET exchanged with a link out of the directory, over and over, by
// another process while the run goes: the listing, the look at where the
// name leads and the open each meet one or the other. Whichever they meet,
// the file outside keeps every byte, though the walk writes a repair into
// the file it opens. Repeated, within a bound of time, since each run meets
// the swap at another moment.
TEST(Links, APacketFileSwappedForALinkDuringTheRunIsNotWrittenThrough) {
  TempHost host;
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
  const std::string damaged = packet(mailPacket(2, 0, "mail")) + damage(30) + packet(mailPacket(2, 0, "more"));
  const std::string name = host.path("NET/P1.NET"), link = host.path("NET/SWAP.LNK");
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int runs = 0;
  for (; runs < 100 && Clock::now() < deadline; ++runs) {
    host.remove("NET/P1.NET");
    host.remove("NET/SWAP.LNK");
    host.write("NET/P1.NET", damaged);
    host.write("../OUTSIDE.DAT", damaged);
    fs::create_symlink(host.path("../OUTSIDE.DAT"), link);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      while (!stop.load(std::memory_order_relaxed))
        ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
    RunResult r = host.run({".0"});
    stop = true;
    swapper.join();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
    ASSERT_EQ(host.read("../OUTSIDE.DAT"), damaged) << "run " << runs << "\n" << r.out << r.err;
  }
  EXPECT_GE(runs, 10);
}

// KOVA.INI as a link is read through, as before, but never written
// through: a linked file without the section is not appended to (the run
// says so and logs nothing), and one with the section turns logging on.
TEST(Links, KovaIniIsReadThroughALinkButNotAppendedThrough) {
  for (bool withSection : {false, true}) {
    SCOPED_TRACE(withSection ? "the linked file has the section" : "the linked file lacks the section");
    TempHost host;
    FullHost full(host, nowOptions());
    const std::string text = withSection ? "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\n" : "[Other]\r\nX=1\r\n";
    host.write("../SHARED.INI", text);
    host.remove("KOVA.INI");
    fs::create_symlink(host.path("../SHARED.INI"), host.path("KOVA.INI"));
    RunResult r = host.run({".0"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
    EXPECT_EQ(host.read("../SHARED.INI"), text);
    EXPECT_TRUE(fs::is_symlink(host.path("KOVA.INI")));
    const std::string target = fs::canonical(host.path("../SHARED.INI")).string();
    EXPECT_EQ(r.err, withSection ? ""
                                 : "tarvelin: " + host.path("KOVA.INI") + " is a link to " + target +
                                       ", which has no [Tarvelin] section; the run adds none through a link, so "
                                       "traffic logging is off for this run: add a [Tarvelin] section with "
                                       "TRAFFIC_LOG=Yes and DAYS_LOGGED=7 to " + target + "\n");
    // Counted into today's table only when the section was read.
    const std::string today = "NET/" + full.todaySubTypeTable();
    EXPECT_EQ(host.read(today) != full.original().at(today), withSection);
    // check says the same, and counts it a problem.
    RunResult checked = host.run({"check", host.root(), ".0"}, {}, false, TARVELIN_STATS_BINARY);
    EXPECT_EQ(checked.exitCode, withSection ? 0 : 10) << checked.out << checked.err;
    const std::string said = "KOVA.INI: " + host.path("KOVA.INI") + " is a link to " + target +
                             ", which has no [Tarvelin]; the run adds none through a link, so traffic logging "
                             "is off\nTRAFFIC_LOG: off (no section through the link)\n";
    EXPECT_EQ(checked.out.find(said) != std::string::npos, !withSection) << checked.out;
    const std::string advice = "add a [Tarvelin] section with TRAFFIC_LOG=Yes and DAYS_LOGGED=7 to " + target;
    EXPECT_EQ(checked.err.find(advice) != std::string::npos, !withSection) << checked.err;
  }
}

// A pipe at a table the roll-up reads (an earlier day's, the month's) is
// taken as a table that cannot be opened: the run does not wait on it and
// hands off, the pipe stays where it was, and what needed it waits for a
// later run (the day; with the month's table, every earlier day of the
// month), while the other earlier days are merged as always.
TEST(RollUpTable, ThatIsAPipeIsNotWaitedOn) {
  if (!fakeClockInstalled()) GTEST_SKIP() << "faketime is not installed";
  TempHost host;
  // A fixed day late in a month, so that the earlier days and today share
  // the month whatever day the test runs on.
  FullHostOptions options;
  options.dateOf = utcDate;
  FullHost full(host, options);
  const platform::DateTime today = utcDate(options.today);
  char clock[32];
  std::snprintf(clock, sizeof clock, "%04d-%02d-%02d 12:00:00", today.year, today.month, today.day);
  char month[32];
  std::snprintf(month, sizeof month, "NET/SUBM%02d%02d.DAT", today.month, today.year % 100);
  ASSERT_TRUE(full.original().count(month));
  std::vector<std::string> days;  // the earlier days' sub-type tables
  for (const std::string& t : full.earlierDayTables())
    if (t.rfind("SUBD", 0) == 0) days.push_back("NET/" + t);
  ASSERT_GE(days.size(), 2u);
  for (const std::string& table : {days.front(), std::string(month)}) {
    SCOPED_TRACE(table);
    full.restore();
    host.remove(table);
    ASSERT_EQ(::mkfifo(host.path(table).c_str(), 0644), 0);
    auto t0 = Clock::now();
    RunResult r = host.run({".0"}, fakeClockAt(clock));
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count();
    EXPECT_LT(seconds, 10);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
    EXPECT_EQ(r.err, "");
    struct stat st {};
    ASSERT_EQ(::lstat(host.path(table).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    for (const std::string& d : days) {
      // The month's table holds back the days of its own month (on the
      // first days of a month, the earlier days of the month before go
      // into that month's tables).
      const bool ofThisMonth = std::stoi(d.substr(8, 2)) == today.month;
      bool waits = (table == month && ofThisMonth) || d == table;
      EXPECT_EQ(host.exists(d), waits) << d;
    }
  }
}

}  // namespace
}  // namespace tarvelin::testing
