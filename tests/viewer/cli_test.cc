// The command line: usage errors, help, and the exit code of several
// problems.
#include "viewer/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/posix_platform.h"
#include "viewer/exit_codes.h"
#include "viewer/input.h"
#include "viewer/viewer_fixture.h"

namespace tarvelin::viewer {
namespace {

using namespace testing;
using tarvelin::testing::TempHost;

struct Outcome {
  int code;
  std::string out, err;
};

Outcome run(const std::vector<std::string>& args) {
  platform::PosixPlatform os;
  std::ostringstream out, err;
  int code = runStats(os, args, out, err);
  return {code, out.str(), err.str()};
}

TEST(Cli, UsageErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {},
           {"frobnicate"},
           {"show"},
           {"show", "--csv", "--json", "X"},
           {"show", "--bogus", "SUBD0101.DAT"},
           {"packets"},
           {"packets", "A", "B"},
           {"html"},
           {"html", "NET", "-o"},
           {"html", "NET", "--date", "2025-13-01"},
           {"html", "NET", "--date=yesterday"},
           {"show", "--csv=1", "X"},
       }) {
    Outcome r = run(args);
    EXPECT_EQ(r.code, kExitUsage) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("Try 'tarvelin-stats --help'."), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Cli, Help) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"show", "--help"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.code, kExitOk);
    EXPECT_EQ(r.out, helpText());
    EXPECT_EQ(r.err, "");
  }
  EXPECT_NE(helpText().find("  6  the output cannot be written"), std::string::npos);
  EXPECT_EQ(run({"--version"}).out, "tarvelin-stats 1.01\n");
}

TEST(Cli, ShowSeveralFilesAndTheWorstCode) {
  TempHost host;
  host.write("SUBD0305.DAT", subTable({{"1", 1, 4}}));
  host.write("COND0305.DAT", systemTable({{1, 1, 1, 0, 0}}) + "x");
  host.write("OTHER.DAT", "x");
  Outcome ok = run({"show", host.path("SUBD0305.DAT")});
  EXPECT_EQ(ok.code, kExitOk);
  EXPECT_EQ(ok.out, subTypeReport(std::vector<SubTrafficRecord>{{"1", 1, 4}}));

  Outcome damaged = run({"show", host.path("SUBD0305.DAT"), host.path("COND0305.DAT")});
  EXPECT_EQ(damaged.code, kExitDamaged);
  EXPECT_EQ(damaged.out.rfind("==> " + host.path("SUBD0305.DAT") + " <==\r\n", 0), 0u);
  EXPECT_NE(damaged.out.find("\r\n==> " + host.path("COND0305.DAT") + " <==\r\n"), std::string::npos);

  Outcome worst = run({"show", host.path("OTHER.DAT"), host.path("COND0305.DAT"), host.path("SUBD9999.DAT")});
  EXPECT_EQ(worst.code, kExitUnreadable);
  EXPECT_NE(worst.err.find("OTHER.DAT: not a table name"), std::string::npos);
  EXPECT_NE(worst.err.find("SUBD9999.DAT: no such file"), std::string::npos);
  EXPECT_NE(worst.err.find("COND0305.DAT: 1 bytes after the last whole record"), std::string::npos);

  Outcome report = run({"show", host.path("SUBD0305.LOG")});
  EXPECT_EQ(report.code, kExitUnreadable);
  host.write("SUBD0305.LOG", "x");
  report = run({"show", host.path("SUBD0305.LOG")});
  EXPECT_EQ(report.code, kExitUnrecognised);
  EXPECT_NE(report.err.find("a report, which is plain text already"), std::string::npos);
  EXPECT_EQ(run({"show", host.root()}).code, kExitUnreadable);
}

TEST(Cli, JsonOfSeveralTablesIsOneArray) {
  TempHost host;
  host.write("SUBD0305.DAT", subTable({{"1", 1, 4}}));
  host.write("CONM0325.DAT", systemTable({{1, 1, 1, 0, 0}}));
  Outcome r = run({"show", "--json", host.path("SUBD0305.DAT"), host.path("CONM0325.DAT")});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.out.rfind("[\n{\"file\": ", 0), 0u);
  EXPECT_NE(r.out.find("]},\n{\"file\": "), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 5), "}}\n]\n");
  EXPECT_EQ(run({"show", "--json", host.path("NOPE.DAT")}).out, "[]\n");
}

TEST(Cli, HtmlToAFile) {
  TempHost host;
  host.write("NET/COND0305.DAT", systemTable({{1, 1, 1, 0, 0}}));
  Outcome r = run({"html", host.path("NET"), "-o", host.path("page.html"), "--date", "2025-03-05"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "");
  std::string page = host.read("page.html");
  EXPECT_NE(page.find("chart-daily"), std::string::npos);
  EXPECT_FALSE(host.exists("page.html.tmp"));
  Outcome toOut = run({"html", host.path("NET"), "--date=2025-03-05"});
  EXPECT_EQ(toOut.out, page);
  Outcome cannot = run({"html", host.path("NET"), "-o", host.path("no/such/dir/page.html")});
  EXPECT_EQ(cannot.code, kExitCannotWrite);
  Outcome missing = run({"html", host.path("NONET"), "-o", host.path("p2.html")});
  EXPECT_EQ(missing.code, kExitUnreadable);
  EXPECT_FALSE(host.exists("p2.html"));
}

TEST(Cli, FilesThatCannotBeRead) {
  TempHost host;
  host.makeDir("NET/SUBD0305.DAT");
  struct Case {
    const char* name;
    std::string path;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {"Missing", host.path("NET/SUBD0304.DAT"), host.path("NET/SUBD0304.DAT") + ": no such file"},
           {"Directory", host.path("NET/SUBD0305.DAT"), host.path("NET/SUBD0305.DAT") + ": is a directory, not a file"},
           {"Device", "/dev/null", "/dev/null: not a regular file"},
       }) {
    for (const char* command : {"show", "packets"}) {
      Outcome r = run({command, c.path});
      EXPECT_EQ(r.code, kExitUnreadable) << c.name << " " << command;
      EXPECT_EQ(r.err, "tarvelin-stats: " + c.message + "\n") << c.name << " " << command;
      EXPECT_EQ(r.out, "") << c.name << " " << command;
    }
  }
}

// A meter holding the table with a deny-write open does not keep the viewer
// out, and the viewer's open does not keep the meter out.
TEST(Cli, ReadsBesideAMeterHoldingTheFile) {
  TempHost host;
  host.write("SUBD0305.DAT", subTable({{"1", 1, 4}}));
  platform::PosixPlatform meter;
  platform::OpenFlags flags;
  flags.access = platform::Access::ReadWrite;
  flags.sharing = platform::Sharing::DenyWrite;
  platform::OpenStatus status;
  auto held = meter.open(host.path("SUBD0305.DAT"), flags, &status);
  ASSERT_TRUE(held);
  Outcome r = run({"show", "--csv", host.path("SUBD0305.DAT")});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "subtype,msgs,dest,dest_code\r\n1,4,Local,1\r\n");
  held.reset();
  // The viewer's own open, held, admits the meter's most exclusive one.
  platform::PosixPlatform os;
  OpenFailure failure;
  auto viewing = FileSource::open(os, host.path("SUBD0305.DAT"), failure);
  ASSERT_TRUE(viewing) << failure.message;
  flags.sharing = platform::Sharing::DenyReadWrite;
  EXPECT_TRUE(meter.open(host.path("SUBD0305.DAT"), flags, &status));
  EXPECT_EQ(host.read("SUBD0305.DAT"), subTable({{"1", 1, 4}}));
}

TEST(Cli, PacketsOfAMissingFile) {
  Outcome r = run({"packets", "/nonexistent/P1.NET"});
  EXPECT_EQ(r.code, kExitUnreadable);
  EXPECT_EQ(r.err, "tarvelin-stats: /nonexistent/P1.NET: no such file\n");
}

}  // namespace
}  // namespace tarvelin::viewer
