// The command line: usage errors, help, and the exit code of several
// problems.
#include "viewer/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/path.h"
#include "platform/names.h"
#include "platform/posix_platform.h"
#include "viewer/exit_codes.h"
#include "viewer/input.h"
#include "support/fake_platform.h"
#include "viewer/viewer_fixture.h"

namespace tarvelin::viewer {
namespace {

using namespace testing;
using tarvelin::testing::TempHost;

struct Outcome {
  int code;
  std::string out, err;
};

Outcome runOn(platform::Platform& os, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = runStats(os, args, out, err);
  return {code, out.str(), err.str()};
}

Outcome run(const std::vector<std::string>& args) {
  platform::PosixPlatform os;
  return runOn(os, args);
}

// Covers a missing or unknown command, missing or surplus operands, two output formats at once, an
// unknown option, -o without its value, dates that are none (month 13, a word) and a value given
// to a flag. Standard output must stay empty, so no message can be taken for data.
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

// Help that was asked for is a success. A plain show is refused for lack of a file, so show --help
// works only if help is recognised before the operands are checked.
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
  // 19 bytes: one whole 18-byte record and one byte left over, which makes the table a damaged
  // one.
  host.write("COND0305.DAT", systemTable({{1, 1, 1, 0, 0}}) + "x");
  host.write("OTHER.DAT", "x");
  Outcome ok = run({"show", host.path("SUBD0305.DAT")});
  EXPECT_EQ(ok.code, kExitOk);
  EXPECT_EQ(ok.out, subTypeReport(std::vector<SubTrafficRecord>{{"1", 1, 4}}));

  Outcome damaged = run({"show", host.path("SUBD0305.DAT"), host.path("COND0305.DAT")});
  EXPECT_EQ(damaged.code, kExitDamaged);
  // With two files each gets a heading; rfind from position 0 tests that the output begins with
  // the first one.
  EXPECT_EQ(damaged.out.rfind("==> " + host.path("SUBD0305.DAT") + " <==\r\n", 0), 0u);
  EXPECT_NE(damaged.out.find("\r\n==> " + host.path("COND0305.DAT") + " <==\r\n"), std::string::npos);

  Outcome worst = run({"show", host.path("OTHER.DAT"), host.path("COND0305.DAT"), host.path("SUBD9999.DAT")});
  // Unreadable outranks damaged wherever the damaged table stands in the list; the three messages
  // show that a bad file does not stop the ones after it.
  EXPECT_EQ(worst.code, kExitUnreadable);
  EXPECT_NE(worst.err.find("OTHER.DAT: not a table name"), std::string::npos);
  EXPECT_NE(worst.err.find("SUBD9999.DAT: no such file"), std::string::npos);
  EXPECT_NE(worst.err.find("COND0305.DAT: 1 bytes after the last whole record"), std::string::npos);

  // The same path gives two results: while the report is missing it is unreadable, and once it
  // exists it is turned away for its kind.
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
  // The last five characters close the system table's object and then the array, with no comma
  // after the last element.
  EXPECT_EQ(r.out.substr(r.out.size() - 5), "}}\n]\n");
  // An operand that fails adds no element, so standard output is still valid JSON, an empty array.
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
  // The same directory and date must give the same bytes, whether the page goes to a file or to
  // standard output.
  Outcome toOut = run({"html", host.path("NET"), "--date=2025-03-05"});
  EXPECT_EQ(toOut.out, page);
  // Two failures with different codes: an output that cannot be created, and an input directory
  // that is missing. The second must not leave an empty page behind.
  Outcome cannot = run({"html", host.path("NET"), "-o", host.path("no/such/dir/page.html")});
  EXPECT_EQ(cannot.code, kExitCannotWrite);
  Outcome missing = run({"html", host.path("NONET"), "-o", host.path("p2.html")});
  EXPECT_EQ(missing.code, kExitUnreadable);
  EXPECT_FALSE(host.exists("p2.html"));
}

TEST(Cli, FilesThatCannotBeRead) {
  TempHost host;
  // A directory under a valid table name: only the kind of entry can be the reason for the
  // refusal. The call also creates NET, so SUBD0304.DAT is missing from a directory that exists.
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
  // This handle stays open while the viewer runs; without it the check below would prove nothing,
  // hence the ASSERT.
  auto held = meter.open(host.path("SUBD0305.DAT"), flags, &status);
  ASSERT_TRUE(held);
  Outcome r = run({"show", "--csv", host.path("SUBD0305.DAT")});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, "subtype,msgs,dest,dest_code\r\n1,4,Local,1\r\n");
  // Dropped before the roles change, so that the next open meets only the viewer's handle.
  held.reset();
  // The viewer's own open, held, admits the meter's most exclusive one.
  platform::PosixPlatform os;
  OpenFailure failure;
  // The viewer's handle lives to the end of the test, so the meter's DenyReadWrite open is made
  // while the viewer still has the file open.
  auto viewing = FileSource::open(os, host.path("SUBD0305.DAT"), failure);
  ASSERT_TRUE(viewing) << failure.message;
  flags.sharing = platform::Sharing::DenyReadWrite;
  EXPECT_TRUE(meter.open(host.path("SUBD0305.DAT"), flags, &status));
  EXPECT_EQ(host.read("SUBD0305.DAT"), subTable({{"1", 1, 4}}));
}

// A meter's roll-up between the viewer's listing of the directory and its
// open of a file: at that open the file is taken away, a day's table after
// its report was written. The commands read the directory as a listing
// made a moment later would find it: the report in place of the table,
// nothing of a file that is gone; no problem, exit code 0.
class RollUpAtTheOpen : public platform::PosixPlatform {
 public:
  std::unique_ptr<platform::File> open(const std::string& path, const platform::OpenFlags& flags,
                                       platform::OpenStatus* status) override {
    if (!rolled && platform::sameNameIgnoringCase(baseName(path), taken)) {
      rolled = true;
      if (!report.empty()) host->write("NET/" + report, reportText);
      host->remove("NET/" + taken);
    }
    return PosixPlatform::open(path, flags, status);
  }
  const TempHost* host = nullptr;
  std::string taken, report, reportText;
  bool rolled = false;
};

struct RollUpCase {
  const char* name;
  const char* taken;   // the file taken away at its open
  const char* report;  // the report written first, if any
  std::string reportText;
};

TEST(Cli, AFileRolledUpBetweenTheListingAndTheOpenIsReadAsItBecame) {
  const std::vector<SubTrafficRecord> daySubs{{"GENERAL", 1, 7}, {"9", 2, 2}};
  const std::vector<SystemTrafficRecord> daySystems{{4, 3, 5000, 1, 700}};
  auto lay = [&](TempHost& host) {
    for (const std::string& name : host.list("NET")) host.remove("NET/" + name);
    host.write("NET/SUBD0304.LOG", subTypeReport(std::vector<SubTrafficRecord>{{"1", 1, 3}}));
    host.write("NET/COND0304.LOG", systemReport(std::vector<SystemTrafficRecord>{{2, 10, 1000, 0, 0}}));
    host.write("NET/SUBM0325.DAT", subTable({{"1", 1, 3}}));
    host.write("NET/CONM0325.DAT", systemTable({{2, 10, 1000, 0, 0}}));
    host.write("NET/SUBD0305.DAT", subTable(daySubs));
    host.write("NET/COND0305.DAT", systemTable(daySystems));
  };
  const std::vector<RollUpCase> cases{
      {"SubTypeTableBecomesItsReport", "SUBD0305.DAT", "SUBD0305.LOG", subTypeReport(daySubs)},
      {"SystemTableBecomesItsReport", "COND0305.DAT", "COND0305.LOG", systemReport(daySystems)},
      {"TableGoesWithoutAReport", "SUBD0305.DAT", "", ""},
      {"ReportIsPruned", "SUBD0304.LOG", "", ""},
  };
  const std::vector<std::vector<std::string>> commands{
      {"export"}, {"export", "--json"}, {"top"}, {"top", "--days", "2", "--csv"}, {"html"}};
  TempHost host;
  host.makeDir("NET");
  for (const RollUpCase& c : cases) {
    for (std::vector<std::string> command : commands) {
      SCOPED_TRACE(std::string(c.name) + " " + command[0] + (command.size() > 1 ? " " + command[1] : ""));
      command.insert(command.begin() + 1, host.path("NET"));
      command.insert(command.end(), {"--date", "2025-03-05"});
      lay(host);
      RollUpAtTheOpen os;
      os.host = &host;
      os.taken = c.taken;
      os.report = c.report;
      os.reportText = c.reportText;
      std::ostringstream out, err;
      int code = runStats(os, command, out, err);
      ASSERT_TRUE(os.rolled);
      // The directory as the roll-up left it, listed after it.
      Outcome after = run(command);
      ASSERT_EQ(after.code, kExitOk) << after.err;
      EXPECT_EQ(code, kExitOk);
      EXPECT_EQ(err.str(), "");
      EXPECT_EQ(out.str(), after.out);
    }
  }
  // The figures are the report's: the day of the table that became its
  // report, as export gives it.
  lay(host);
  RollUpAtTheOpen os;
  os.host = &host;
  os.taken = "SUBD0305.DAT";
  os.report = "SUBD0305.LOG";
  os.reportText = subTypeReport(daySubs);
  std::ostringstream out, err;
  ASSERT_EQ(runStats(os, {"export", host.path("NET"), "--date", "2025-03-05"}, out, err), kExitOk) << err.str();
  EXPECT_NE(out.str().find(",2025-03-05,day,subtype,GENERAL,Local,7,"), std::string::npos) << out.str();
}

// Export's CSV goes out a block at a time as the periods are gathered: an
// export of many blocks is every line once, in order, none cut. The lines
// are built here from the records: a day's table and the month it is
// pending in, each with its totals.
TEST(Cli, ExportOfManyBlocksIsEveryLine) {
  TempHost host;
  std::vector<SystemTrafficRecord> records;
  for (uint32_t s = 1; s <= 9000; ++s) records.push_back({static_cast<uint16_t>(s), s % 7, 1000 + s, s % 3, 5 * s});
  host.write("NET/COND0305.DAT", systemTable(records));
  auto kb = [](uint64_t bytes) { return std::to_string((bytes + 1023) / 1024); };
  std::string expected = "network,period,scope,kind,key,dest,posts,local_posts,local_kbytes,thru_posts,thru_kbytes,"
                         "total_posts,total_kbytes,local_bytes,thru_bytes,total_bytes,pending,name\r\n";
  for (const char* lead : {"NET,2025-03-05,day,", "NET,2025-03,month,"}) {
    uint64_t lp = 0, lb = 0, tp = 0, tb = 0;
    auto figures = [&](uint64_t p, uint64_t b, uint64_t q, uint64_t c) {
      return std::to_string(p + q) + "," + std::to_string(p) + "," + kb(b) + "," + std::to_string(q) + "," + kb(c) +
             "," + std::to_string(p + q) + "," + kb(b + c) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
             std::to_string(b + c) + ",yes,";
    };
    for (const auto& r : records) {
      expected += lead + std::string("system,") + std::to_string(r.system) + ",," +
                  figures(r.localPosts, r.localBytes, r.thruPosts, r.thruBytes) + "\r\n";
      lp += r.localPosts, lb += r.localBytes, tp += r.thruPosts, tb += r.thruBytes;
    }
    expected += lead + std::string("totals,,,") + figures(lp, lb, tp, tb) + "\r\n";
  }
  ASSERT_GT(expected.size(), 3u << 18);
  Outcome r = run({"export", host.path("NET"), "--date", "2025-03-05"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, expected);
}

TEST(Cli, PacketsOfAMissingFile) {
  Outcome r = run({"packets", "/nonexistent/P1.NET"});
  EXPECT_EQ(r.code, kExitUnreadable);
  EXPECT_EQ(r.err, "tarvelin-stats: /nonexistent/P1.NET: no such file\n");
}

// getopt_long's forms: abbreviations, --name=value, -oFILE, options after
// operands; an ambiguous or unknown abbreviation is a usage error.
TEST(Cli, OptionForms) {
  TempHost host;
  host.write("NET/COND0305.DAT", systemTable({{1, 1, 1, 0, 0}}));
  // The pages are made on one fixed clock: each says when it was made, and
  // the minute may turn between two runs on the real one.
  tarvelin::testing::FakePlatform clock;
  std::string page = runOn(clock, {"html", host.path("NET"), "--date", "2025-03-05"}).out;
  ASSERT_NE(page, "");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  for (const auto& c : std::vector<Case>{
           {"ShortJoined", {"html", "-o" + host.path("a.html"), host.path("NET"), "--date=2025-03-05"}},
           {"LongAbbreviated", {"html", "--out=" + host.path("a.html"), "--da", "2025-03-05", host.path("NET")}},
           {"OptionsLast", {"html", host.path("NET"), "--dat=2025-03-05", "--output", host.path("a.html")}},
       }) {
    host.remove("a.html");
    Outcome r = runOn(clock, c.args);
    EXPECT_EQ(r.code, kExitOk) << c.name << r.err;
    EXPECT_EQ(host.read("a.html"), page) << c.name;
  }
  EXPECT_EQ(run({"show", "--cs", host.path("NET/COND0305.DAT")}).out,
            run({"show", "--csv", host.path("NET/COND0305.DAT")}).out);
  for (const auto& c : std::vector<Case>{
           {"Ambiguous", {"export", "--d", "5", host.path("NET")}},
           {"Unknown", {"top", "--bogus", host.path("NET")}},
           {"ShortUnknown", {"top", "-x", host.path("NET")}},
           {"NoValue", {"top", host.path("NET"), "--limit"}},
           {"ValueToAFlag", {"top", "--csv=yes", host.path("NET")}},
           {"BadBy", {"top", "--by", "lines", host.path("NET")}},
           {"BadLimit", {"top", "-n", "0", host.path("NET")}},
           {"TwoSpans", {"top", "--days", "7", "--year", "2025", host.path("NET")}},
           {"BackwardSpan", {"export", "--from", "2025-03", "--to", "2025-02", host.path("NET")}},
           {"BadFrom", {"export", "--from", "March", host.path("NET")}},
           {"TwoDirectories", {"export", host.path("NET"), host.path("NET")}},
       }) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.code, kExitUsage) << c.name << r.err;
    EXPECT_NE(r.err.find("Try 'tarvelin-stats --help'."), std::string::npos) << c.name;
  }
  EXPECT_NE(run({"export", "--d", "5", host.path("NET")}).err.find("unknown or ambiguous option --d"), std::string::npos);
  EXPECT_NE(run({"top", host.path("NET"), "--limit"}).err.find("--limit needs a value"), std::string::npos);
  EXPECT_NE(run({"top", host.path("NET"), "-n"}).err.find("-n needs a value"), std::string::npos);
  EXPECT_NE(run({"top", "--csv=yes", host.path("NET")}).err.find("--csv takes no value"), std::string::npos);
}

TEST(Cli, TopOfASpan) {
  TempHost host;
  // Three days and a month before them: system 2 sends the most posts,
  // system 5 the most kilobytes.
  host.write("NET/COND0301.LOG", systemReport(std::vector<SystemTrafficRecord>{{2, 10, 1000, 0, 0}, {5, 1, 900000, 0, 0}}));
  host.write("NET/COND0302.LOG", systemReport(std::vector<SystemTrafficRecord>{{2, 10, 1000, 0, 0}}));
  host.write("NET/COND0303.DAT", systemTable({{7, 3, 3000, 0, 0}}));
  host.write("NET/SUBD0302.LOG", subTypeReport(std::vector<SubTrafficRecord>{{"1", 1, 3}, {"2", 2, 1}}));
  host.write("NET/CONM0225.LOG", systemReport(std::vector<SystemTrafficRecord>{{9, 100, 1000, 0, 0}}));
  Outcome all = run({"top", host.path("NET"), "--date", "2025-03-03"});
  EXPECT_EQ(all.code, kExitOk) << all.err;
  // Everything on record: the February month and the March days (the
  // month of March has no file of its own; its days count one by one).
  // 1 KB of February, 880 + 1 KB of the reported days, 3 of today's table.
  // The headline names what its posts count: system charges, beside the
  // sub-type posts.
  EXPECT_NE(all.out.find("Busiest of NET, everything on record (4 periods)\nSystem charges 124 (local 124, through 0), "
                         "KBytes 885: one for each system a post is charged to\nSub-type posts 4: each post counted "
                         "once, under its sub-type\n"),
            std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("   1  9        100      100      0        1         80.6%\n"
                         "   2  2        20       20       0        2         16.1%\n"),
            std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("   1  1        3        Local   75.0%\n   2  2        1        Thru    25.0%\n"), std::string::npos)
      << all.out;
  // The last two days, by kilobytes, one row.
  Outcome recent = run({"top", host.path("NET"), "--date", "2025-03-03", "--days", "2", "--by", "kbytes", "-n1"});
  EXPECT_NE(recent.out.find("2025-03-02 to 2025-03-03 (2 periods)"), std::string::npos) << recent.out;
  EXPECT_NE(recent.out.find("Systems by kbytes\nRank  System   Posts    Local    Through  KBytes   Share\n   1  7 "),
            std::string::npos)
      << recent.out;
  EXPECT_EQ(recent.out.find("   2  "), std::string::npos) << recent.out;
  // A year, as CSV: the month of February stands for its days.
  Outcome year = run({"top", "--csv", "--year", "2025", "--by=kbytes", host.path("NET"), "--date", "2025-03-03"});
  EXPECT_EQ(year.out.substr(0, year.out.find("\r\n", year.out.find("\r\n") + 2) + 2),
            "rank,kind,key,posts,local_posts,thru_posts,kbytes,share,name\r\n1,system,5,1,1,0,879,99.3,\r\n")
      << year.out;
  // January 2025 holds nothing.
  Outcome none = run({"top", "--json", "--from", "2025-01-01", "--to", "2025-01-31", host.path("NET"), "--date",
                      "2025-03-03"});
  EXPECT_EQ(none.code, kExitOk);
  EXPECT_NE(none.out.find("\"periods\": 0,"), std::string::npos) << none.out;
  EXPECT_NE(none.out.find("\"systems\": [], \"subtypes\": []}"), std::string::npos) << none.out;
}

// The system's own reason, not only "cannot".
TEST(Cli, ErrorsSayWhy) {
  TempHost host;
  host.write("NET/COND0305.DAT", systemTable({{1, 1, 1, 0, 0}}));
  Outcome cannot = run({"html", host.path("NET"), "-o", host.path("no/such/dir/page.html")});
  EXPECT_EQ(cannot.code, kExitCannotWrite);
  // The text after the last colon is the system's own for a missing path, here the directories
  // above the page.
  EXPECT_EQ(cannot.err, "tarvelin-stats: " + host.path("no/such/dir/page.html") +
                            ": cannot write the page: No such file or directory\n");
  // A directory without tables: no page, the missing-input code and why.
  host.makeDir("EMPTY");
  host.write("EMPTY/P1.NET", "x");
  Outcome empty = run({"html", host.path("EMPTY"), "-o", host.path("e.html")});
  EXPECT_EQ(empty.code, kExitUnreadable);
  EXPECT_EQ(empty.err, "tarvelin-stats: " + host.path("EMPTY") +
                           ": no traffic tables or reports (SUBD, COND, SUBM, CONM) in the directory; no page "
                           "written\n");
  EXPECT_FALSE(host.exists("e.html"));
  // A valid name with unusable content: a report is now found but cannot be read, so the message
  // differs from that of a directory without one.
  host.write("EMPTY/CONM0125.LOG", "not a report");
  Outcome unusable = run({"html", host.path("EMPTY")});
  EXPECT_EQ(unusable.code, kExitUnreadable);
  EXPECT_NE(unusable.err.find("not a system report"), std::string::npos);
  EXPECT_NE(unusable.err.find("none of its traffic tables or reports could be read; no page written"), std::string::npos);
  EXPECT_EQ(unusable.out, "");
}

// Several tables as CSV: one header, the file first on every row; tables
// of both kinds share one header with both kinds' columns.
TEST(Cli, ShowCsvOfSeveralTables) {
  TempHost host;
  host.write("SUBD0305.DAT", subTable({{"1", 1, 4}}));
  host.write("SUBD0306.DAT", subTable({{"2", 2, 5}}));
  host.write("COND0305.DAT", systemTable({{1, 3, 1500, 2, 2048}}));
  Outcome same = run({"show", "--csv", host.path("SUBD0305.DAT"), host.path("SUBD0306.DAT")});
  EXPECT_EQ(same.code, kExitOk);
  EXPECT_EQ(same.out, "file,subtype,msgs,dest,dest_code\r\n" + host.path("SUBD0305.DAT") + ",1,4,Local,1\r\n" +
                          host.path("SUBD0306.DAT") + ",2,5,Thru,2\r\n");
  Outcome mixed = run({"show", "--csv", host.path("SUBD0305.DAT"), host.path("COND0305.DAT")});
  // Each row leaves the other kind's columns empty: ten empty fields end the sub-type row, four
  // precede system 1. KBytes round up from the bytes: 1500 gives 2, 2048 exactly 2, and the total
  // of 3548 gives 4.
  EXPECT_EQ(mixed.out,
            "file,kind,subtype,msgs,dest,dest_code,system,local_posts,local_bytes,local_kbytes,thru_posts,thru_bytes,"
            "thru_kbytes,total_posts,total_bytes,total_kbytes\r\n" +
                host.path("SUBD0305.DAT") + ",subtype,1,4,Local,1,,,,,,,,,,\r\n" + host.path("COND0305.DAT") +
                ",system,,,,,1,3,1500,2,2,2048,2,5,3548,4\r\n");
}

}  // namespace
}  // namespace tarvelin::viewer
