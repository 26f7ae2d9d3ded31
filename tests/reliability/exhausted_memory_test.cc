// Exhausted memory at every allocation of a whole run: a host with traffic
// logging on, a plain, a compressed and a damaged packet file, repeated
// type-20 packets and earlier days to roll up. Each allocation in turn is
// refused, on a fresh copy of the host: the run must print the message and
// end with code 1 without the hand-off, and leave no file half-written.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "core/alloc.h"
#include "driver/run.h"
#include "support/fake_platform.h"
#include "support/full_host.h"

namespace tarvelin {
namespace {

using testing::After;
using testing::FakePlatform;
using testing::FullHost;
using testing::FullHostOptions;
using testing::InDirectory;
using testing::TempHost;

// Notes, without taking memory itself, how many allocations the run had
// made when it reached each file operation, so that a refused allocation
// can be told apart by the step of the run it belongs to.
class MarkingPlatform : public FakePlatform {
 public:
  struct Mark {
    long allocations;
    char what[96];
  };

  void start() {
    marks = 0;
    base = alloc::count();
  }

  std::unique_ptr<platform::File> open(const std::string& path, const platform::OpenFlags& flags,
                                       platform::OpenStatus* status) override {
    note("open", path);
    return FakePlatform::open(path, flags, status);
  }
  bool exists(const std::string& path) override {
    note("exists", path);
    return FakePlatform::exists(path);
  }
  bool remove(const std::string& path) override {
    note("remove", path);
    return FakePlatform::remove(path);
  }
  bool rename(const std::string& from, const std::string& to) override {
    note("rename", from);
    return FakePlatform::rename(from, to);
  }
  std::vector<std::string> findFiles(const std::string& pattern) override {
    note("search", pattern);
    return FakePlatform::findFiles(pattern);
  }
  std::vector<FoundFile> findFilesNotingLinks(const std::string& pattern) override {
    note("search", pattern);
    return FakePlatform::findFilesNotingLinks(pattern);
  }
  std::string currentDirectory() override {
    note("current directory", "");
    return FakePlatform::currentDirectory();
  }

  // The operation the n-th allocation of the run came after.
  const char* stepOf(long n) const {
    const char* what = "start of the run";
    for (size_t i = 0; i < marks && log[i].allocations < n; ++i) what = log[i].what;
    return what;
  }

  std::array<Mark, 4096> log{};
  size_t marks = 0;
  long base = 0;

 private:
  void note(const char* kind, const std::string& path) {
    if (marks >= log.size()) return;
    const char* name = std::strrchr(path.c_str(), '/');
    name = name ? name + 1 : path.c_str();
    log[marks].allocations = alloc::count() - base;
    std::snprintf(log[marks].what, sizeof log[marks].what, "%s %s", kind, name);
    ++marks;
  }
};

// "\nOut of memory (needed N bytes).\n" at the end of `out`: N, or -1.
long refusedSize(const std::string& out) {
  const std::string head = "\nOut of memory (needed ";
  size_t at = out.rfind(head);
  if (at == std::string::npos) return -1;
  long size = 0;
  int used = 0;
  if (std::sscanf(out.c_str() + at + head.size(), "%ld bytes).\n%n", &size, &used) != 1) return -1;
  if (at + head.size() + static_cast<size_t>(used) != out.size()) return -1;
  return size;
}

TEST(ExhaustedMemory, EveryAllocationOfAWholeRunIsRefusedInTurn) {
  // Hundreds of runs, each writing its tables through to the disk: in
  // memory where the machine has a place for it.
  TempHost host("/dev/shm");
  FakePlatform clockOnly;
  FullHostOptions options;
  options.today = clockOnly.clock;
  options.dateOf = [&](int64_t s) { return clockOnly.fromEpochSeconds(s); };
  FullHost full(host, options);
  InDirectory in(host.root());
  const std::vector<std::string> args{".0"};

  // The whole run once, as the measure of the others.
  auto reference = std::make_unique<MarkingPlatform>();
  reference->out.reserve(1 << 20);
  long total = 0;
  {
    tarvelin::Run run(*reference);
    reference->start();
    Outcome o = run.execute(args);
    total = alloc::count() - reference->base;
    ASSERT_EQ(o.kind, Outcome::Kind::HandOff);
    ASSERT_EQ(o.networkNumber, 0);
  }
  ASSERT_EQ(full.problems(After::CleanRun), "");
  const testing::TreeImage finished = testing::readTree(host.root());
  ASSERT_GT(total, 100);
  ASSERT_LT(reference->marks, reference->log.size());

  // The refusals inside IniFile are its own: it takes them for a file it
  // cannot read, and the run goes on. They lie between its first step,
  // taking the current directory to look for KOVA.INI in, and the next file
  // operation after its last one on KOVA.INI.
  long iniFrom = -1, iniTo = -1;
  for (size_t i = 0; i < reference->marks; ++i) {
    bool ini = std::strstr(reference->log[i].what, "KOVA.INI") != nullptr ||
               std::strstr(reference->log[i].what, "current directory") != nullptr;
    if (ini && iniFrom < 0) iniFrom = reference->log[i].allocations;
    if (!ini && iniFrom >= 0 && iniTo < 0) iniTo = reference->log[i].allocations;
  }
  ASSERT_GE(iniFrom, 0);
  ASSERT_GT(iniTo, iniFrom);

  std::set<std::string> steps;                 // the steps whose allocations were refused
  std::set<std::pair<std::string, long>> sites;  // and the sizes refused in each
  int refused = 0, iniHandOffs = 0;
  auto os = std::make_unique<MarkingPlatform>();
  for (long n = 1; n <= total + 1; ++n) {
    full.restore();
    os->out.clear();
    os->out.reserve(1 << 20);
    Outcome o;
    {
      tarvelin::Run run(*os);
      os->start();
      alloc::refuseNth(n);
      o = run.execute(args);
      alloc::refuseNth(0);
    }
    const std::string step = reference->stepOf(n);
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + ", after " + step);
    if (n > total) {
      // Past the last allocation: the whole run again.
      EXPECT_EQ(o.kind, Outcome::Kind::HandOff);
      EXPECT_EQ(os->out, reference->out);
      EXPECT_EQ(full.problems(After::CleanRun), "");
      break;
    }
    if (o.kind == Outcome::Kind::HandOff) {
      // Only IniFile may take a refusal for an unreadable file; the run then
      // goes on with what it loaded, KOVA.INI untouched.
      EXPECT_TRUE(n > iniFrom && n <= iniTo) << os->out;
      EXPECT_EQ(refusedSize(os->out), -1);
      EXPECT_EQ(host.read("KOVA.INI"), full.original().at("KOVA.INI"));
      ++iniHandOffs;
    } else {
      EXPECT_EQ(o.exitCode, 1);
      long size = refusedSize(os->out);
      EXPECT_GE(size, 0) << "the output does not end in the message:\n" << os->out;
      steps.insert(step);
      sites.insert({step, size});
      ++refused;
    }
    std::string problems = full.problems(After::Refusal);
    EXPECT_EQ(problems, "");

    // The next run, with memory enough, finishes the work; the month's
    // tables and their reports come out as after one whole run: no day
    // merged twice, none lost. (A day refused after it was merged keeps its
    // marker, and the next run rewrites the month's report from it.)
    {
      os->out.clear();
      tarvelin::Run run(*os);
      Outcome again = run.execute(args);
      EXPECT_EQ(again.kind, Outcome::Kind::HandOff);
    }
    EXPECT_EQ(full.problems(After::CleanRun), "");
    testing::TreeImage now = testing::readTree(host.root());
    for (const auto& [rel, bytes] : finished) {
      if (rel.find("NET/SUBM") != 0 && rel.find("NET/CONM") != 0) continue;
      if (rel.size() < 4 || (rel.compare(rel.size() - 4, 4, ".DAT") != 0 &&
                             rel.compare(rel.size() - 4, 4, ".LOG") != 0))
        continue;
      EXPECT_EQ(now.count(rel) ? now.at(rel) : "<missing>", bytes) << rel;
    }
    if (!problems.empty() || ::testing::Test::HasFailure()) break;
  }
  RecordProperty("allocations", static_cast<int>(total));
  RecordProperty("refused", refused);
  std::printf("[ reliability ] %ld allocations in a whole run; %d refusals ended the run, %d were "
              "IniFile's; %zu steps, %zu step/size sites\n",
              total, refused, iniHandOffs, steps.size(), sites.size());
  // Every step of the run with an allocation of its own was reached.
  for (const char* expected : {"KOVA.INI", "SUBS.DAT", "SUBS.XTR", "BBSDATA.NET", "CALLOUT.NET",
                               "P1.NET", "P2.NET", "TEMP.NET", "P3.NET", "P3.LOG", "P4.NET", ".DA$"}) {
    bool hit = std::any_of(steps.begin(), steps.end(),
                           [&](const std::string& s) { return s.find(expected) != std::string::npos; });
    EXPECT_TRUE(hit) << "no refusal after an operation on " << expected;
  }
}

}  // namespace
}  // namespace tarvelin
