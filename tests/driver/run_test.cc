// The run in-process: the search's list of analysed names, the out-of-memory
// path, the final release and the guarded allocation.
#include "driver/run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/alloc.h"
#include "core/fatal.h"
#include "stats/daily_tables.h"
#include "support/daily_posts.h"
#include "support/fake_platform.h"
#include "support/packet_builder.h"
#include "support/temp_host.h"

namespace tarvelin {
namespace {

using testing::FakePlatform;
using testing::InDirectory;
using testing::damage;
using testing::mailPacket;
using testing::packet;
using testing::packetHeader;
using testing::Pk;
using testing::recordSubTypePost;
using testing::TempHost;

const std::string kBanner = "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n";

// A search that returns what the test says, as a directory search that runs
// on while files are replaced can.
class ScriptedSearch : public FakePlatform {
 public:
  std::vector<std::string> findFiles(const std::string& pattern) override {
    // The run lists its directory once, with "*.NET", for its packet files
    // and an expansion's leftovers.
    if (pattern.size() >= 5 && pattern.compare(pattern.size() - 5, 5, "*.NET") == 0) return names;
    return FakePlatform::findFiles(pattern);
  }
  // The run's search of the packet files gives the scripted names too.
  std::vector<FoundFile> findFilesNotingLinks(const std::string& pattern) override {
    return Platform::findFilesNotingLinks(pattern);
  }
  std::vector<std::string> names;
};

TEST(RunInProcess, NameReturnedTwiceIsAnalysedOnce) {
  TempHost host;
  host.standardLayout();
  InDirectory in(host.root());
  ScriptedSearch os;
  os.names = {"P1.NET", "P2.NET", "P1.NET", "p1.net"};
  for (const char* name : {"NET/P1.NET", "NET/P2.NET", "NET/p1.net"}) host.write(name, "");
  tarvelin::Run run(os);
  Outcome o = run.execute({".0"});
  EXPECT_EQ(o.kind, Outcome::Kind::HandOff);
  EXPECT_EQ(o.networkNumber, 0);
  EXPECT_EQ(os.out, kBanner +
                        "  Analyzing P1.NET\n\n  Analyzing P2.NET\n\n"
                        "  Analyzing p1.net\n\n");  // names compare with regard to case
}

TEST(RunInProcess, OnlyTheFirstThousandNamesAreKept) {
  TempHost host;
  host.standardLayout();
  InDirectory in(host.root());
  ScriptedSearch os;
  for (int i = 0; i < 1001; ++i) {
    os.names.push_back("P" + std::to_string(i) + ".NET");
    host.write("NET/" + os.names.back(), "");
  }
  os.names.push_back("P1000.NET");  // the 1001st name is not kept: analysed again
  os.names.push_back("P999.NET");   // kept: skipped
  tarvelin::Run run(os);
  run.execute({".0"});
  size_t count = 0;
  for (size_t at = 0; (at = os.out.find("  Analyzing P", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 1002u);
}

TEST(RunInProcess, RefusedAllocationEndsTheRunWithCodeOne) {
  TempHost host;
  host.standardLayout();
  host.write("NET/P1.NET", "");
  InDirectory in(host.root());
  FakePlatform os;
  tarvelin::Run run(os);
  std::vector<std::string> args{".0"};
  alloc::refuseNth(1);
  Outcome o = run.execute(args);
  alloc::refuseNth(0);
  EXPECT_EQ(o.kind, Outcome::Kind::Exit);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(os.out.rfind("\nOut of memory (needed ", 0), 0u) << os.out;
  EXPECT_EQ(os.out.back(), '\n');
}

TEST(RunInProcess, EveryAllocationOfARunCanBeRefused) {
  // Each allocation of a small run refused in turn: every run ends with the
  // message and code 1, or (once past the last allocation) normally.
  TempHost host;
  host.standardLayout();
  host.write("NET/P1.NET", "");
  InDirectory in(host.root());
  bool reachedEnd = false;
  for (long n = 1; n < 500 && !reachedEnd; ++n) {
    FakePlatform os;
    os.out.reserve(4096);
    tarvelin::Run run(os);
    std::vector<std::string> args{".0"};
    alloc::refuseNth(n);
    Outcome o = run.execute(args);
    alloc::refuseNth(0);
    if (o.kind == Outcome::Kind::HandOff) {
      reachedEnd = true;
      EXPECT_EQ(os.out, kBanner + "  Analyzing P1.NET\n\n");
    } else {
      EXPECT_EQ(o.exitCode, 1);
      EXPECT_NE(os.out.find("Out of memory (needed "), std::string::npos) << n;
    }
  }
  EXPECT_TRUE(reachedEnd);
}

TEST(RunInProcess, RefusedSaveAtTheEndEndsWithTheMessage) {
  // The daily tables are saved at the very end: a refusal there takes the
  // out-of-memory path like any other, and the clean-up on that path saves
  // the tables after all.
  TempHost host;
  host.standardLayout();  // no KOVA.INI: created with logging on
  const std::string post = packetHeader(Pk{1, 0, 2, 0, 3, 7, {}, "hello", 820000000, 0, {}, {}}) + "hello";
  InDirectory in(host.root());
  auto runOnce = [&](long refuse, long* allocations) {
    for (const std::string& name : host.list("NET")) host.remove("NET/" + name);
    host.remove("KOVA.INI");
    host.write("NET/P1.NET", post);
    FakePlatform os;
    os.out.reserve(4096);
    tarvelin::Run run(os);
    std::vector<std::string> args{".0"};
    long before = alloc::count();
    alloc::refuseNth(refuse);
    Outcome o = run.execute(args);
    alloc::refuseNth(0);
    if (allocations) *allocations = alloc::count() - before;
    return std::make_pair(o, os.out);
  };
  long total = 0;
  auto whole = runOnce(0, &total);
  ASSERT_EQ(whole.first.kind, Outcome::Kind::HandOff);
  std::vector<std::string> saved = host.list("NET");
  // P1.NET, the day's two tables and the record of what was counted,
  // which stays while no processor has started.
  ASSERT_EQ(saved, (std::vector<std::string>{"COND" + saved[0].substr(4, 4) + ".DAT", "P1.NET",
                                             "SUBD" + saved[0].substr(4, 4) + ".DAT", "TARVELIN.CNT"}));
  int inSaves = 0;
  for (long n = total; n > 0; --n) {
    auto [o, out] = runOnce(n, nullptr);
    EXPECT_EQ(o.kind, Outcome::Kind::Exit) << n;
    EXPECT_EQ(o.exitCode, 1) << n;
    // The analysis went to its end: the refusal came in the saves.
    if (out.find("Type=3-7         \r\n\nOut of memory (needed ") == std::string::npos) break;
    EXPECT_EQ(host.list("NET"), saved) << n << out;
    ++inSaves;
  }
  EXPECT_GT(inSaves, 10);
}

// A packet file whose name changes under the pass after the listing: at
// the moment the pass opens the file, a name it looked at becomes a link
// out of the network directory. The open never goes through it: the file
// outside keeps every byte, whatever the pass does with the packet file.
struct SwapCase {
  const char* name;
  bool linkedWithin;  // P1.NET is a link to P1.DAT, in the directory
  const char* swapped;  // the name that becomes a link to ../OUTSIDE.DAT at the open
  bool walked;          // the pass still walks the file (else it cannot open it)
};

class SwappingPlatform : public FakePlatform {
 public:
  std::unique_ptr<platform::File> open(const std::string& path, const platform::OpenFlags& flags,
                                       platform::OpenStatus* status) override {
    // The packet file's open, the first that writes: the swap comes first.
    if (!swapped && flags.access != platform::Access::ReadOnly) {
      swapped = true;
      std::filesystem::remove(swap);
      std::filesystem::create_symlink(outside, swap);
    }
    return FakePlatform::open(path, flags, status);
  }
  std::string swap, outside;
  bool swapped = false;
};

class SwappedAfterTheListing : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwappedAfterTheListing, NothingIsWrittenThroughTheLink) {
  const SwapCase& c = GetParam();
  // A damaged chain: the walk writes a repair into the file it opened.
  const std::string damaged = packet(mailPacket(2, 0, "mail")) + damage(30) + packet(mailPacket(2, 0, "more"));
  auto lay = [&](TempHost& host) {
    host.standardLayout();
    host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
    host.write("../OUTSIDE.DAT", damaged);
    if (!c.linkedWithin) return host.write("NET/P1.NET", damaged);
    host.write("NET/P1.DAT", damaged);
    std::filesystem::create_symlink("P1.DAT", host.path("NET/P1.NET"));
  };
  // The same host without the swap.
  TempHost twinHost;
  lay(twinHost);
  FakePlatform twinOs;
  {
    InDirectory in(twinHost.root());
    tarvelin::Run(twinOs).execute({".0"});
  }
  const std::string file = c.linkedWithin ? "NET/P1.DAT" : "NET/P1.NET";
  ASSERT_NE(twinHost.read(file), damaged);  // the twin repaired it

  TempHost host;
  lay(host);
  InDirectory in(host.root());
  SwappingPlatform os;
  os.swap = host.path(c.swapped);
  os.outside = host.path("../OUTSIDE.DAT");
  Outcome o = tarvelin::Run(os).execute({".0"});
  EXPECT_TRUE(os.swapped);
  EXPECT_EQ(o.kind, Outcome::Kind::HandOff);
  EXPECT_EQ(host.read("../OUTSIDE.DAT"), damaged);
  if (c.walked) {
    EXPECT_EQ(os.out, twinOs.out);
    EXPECT_EQ(host.read(file), twinHost.read(file));
  } else {
    EXPECT_EQ(os.out, kBanner + "  Analyzing P1.NET\n\nCannot open NET/P1.NET.\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    RunInProcess, SwappedAfterTheListing,
    ::testing::Values(SwapCase{"APlainNameBecomesALink", false, "NET/P1.NET", false},
                      SwapCase{"TheLinkedFileBecomesALink", true, "NET/P1.DAT", false},
                      SwapCase{"TheLinkIsPointedOutside", true, "NET/P1.NET", true}),
    [](const ::testing::TestParamInfo<SwapCase>& p) { return std::string(p.param.name); });

TEST(ReleaseAll, LoggingOffSavesNothing) {
  TempHost host;
  host.makeDir("NET/");
  FakePlatform os;
  RunContext ctx(os);
  NetworkRecord net;
  net.networkName = "TESTNET";
  net.networkDirectory = host.path("NET/");
  net.ownSystemNumber = 1;
  ctx.networks = {net};
  ctx.select(0);
  recordSubTypePost(ctx.daily, ctx.os, *ctx.network, "1", kDestLocal);
  ctx.trafficLog = false;
  releaseAll(ctx);
  EXPECT_TRUE(host.list("NET").empty());
  EXPECT_FALSE(ctx.daily.subTypes.present);  // released all the same
}

TEST(GuardedAlloc, RefusalsCarryTheSizeAskedFor) {
  struct Case {
    int32_t size;
    bool refuseHeap;
    const char* message;
  } cases[] = {{4000, true, "\nOut of memory (needed 4000 bytes).\n"},
               {0, false, "\nOut of memory (needed 0 bytes).\n"},
               {-5, false, "\nOut of memory (needed -5 bytes).\n"}};
  for (const auto& c : cases) {
    if (c.refuseHeap) alloc::refuseNth(1);
    try {
      auto block = guardedAlloc(c.size);
      alloc::refuseNth(0);
      ADD_FAILURE() << "not refused: " << c.size;
    } catch (const OutOfMemory& oom) {
      alloc::refuseNth(0);
      FakePlatform os;
      Console(os).printOutOfMemory(oom.size());
      EXPECT_EQ(os.out, c.message);
    }
  }
  EXPECT_EQ(guardedAlloc(3).size(), 3u);
}

// The nothrow forms take the same guard: a refusal is null, not an exception,
// and what they hand out goes back through the replaced delete.
TEST(GuardedAlloc, NothrowFormsTakeTheSameGuard) {
  alloc::refuseNth(1);
  void* refused = ::operator new(64, std::nothrow);
  alloc::refuseNth(0);
  EXPECT_EQ(refused, nullptr);
  long before = alloc::count();
  void* given = ::operator new[](64, std::nothrow);
  EXPECT_NE(given, nullptr);
  EXPECT_EQ(alloc::count(), before + 1);
  ::operator delete[](given, std::nothrow);
}

TEST(ReadNetworkNumber, ArgumentForms) {
  struct Case {
    const char* arg;
    int16_t number;
  } cases[] = {{".1", 1},   {".03", 3},      {".12345", 1234}, {"3", 0},     {".", 0},
               {"", 0},     {". 7", 7},      {".-12", -12},    {".x1", 0},   {".9999", 9999},
               {"/2", 2},   {".+5", 5}};
  for (const auto& c : cases) EXPECT_EQ(readNetworkNumber(c.arg), c.number) << c.arg;
}

TEST(NetworkViewOf, OnlyANumberInTheTableSelects) {
  std::vector<NetworkRecord> table(3);
  for (size_t i = 0; i < table.size(); ++i) {
    table[i].networkName = "NET" + std::to_string(i);
    table[i].networkDirectory = "N" + std::to_string(i) + "/";
    table[i].ownSystemNumber = static_cast<uint16_t>(10 + i);
  }
  struct Case {
    const char* name;
    int16_t number;
    bool selected;
  } cases[] = {{"first", 0, true},          {"last", 2, true},         {"past the table", 3, false},
               {"negative", -1, false},     {"lowest", INT16_MIN, false}, {"highest", INT16_MAX, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<NetworkView> view = networkViewOf(table, c.number);
    ASSERT_EQ(view.has_value(), c.selected);
    if (!view) continue;
    const NetworkRecord& n = table[static_cast<size_t>(c.number)];
    EXPECT_EQ(view->index, c.number);
    EXPECT_EQ(view->name, n.networkName);
    EXPECT_EQ(view->directory, n.networkDirectory);
    EXPECT_EQ(view->ownSystemNumber, n.ownSystemNumber);
    EXPECT_TRUE(view->spelled.empty());
  }
  EXPECT_FALSE(networkViewOf({}, 0).has_value());
}

}  // namespace
}  // namespace tarvelin
