// The viewer's views of a network as a sysop reads them after forty days of
// metering (support/history_host.h): the host's names beside the codes in
// top, show, export and the page; the summary of a span (daily average,
// busiest day, month to date with its estimate, the change against the span
// before); the history of one system or sub-type; and what the page says of
// when it was made, over which span and how long daily figures are kept.
// Every expectation is tallied from the host's own figures, kilobytes by the
// meter's rule (bytes summed, then rounded up), where a report gives them
// per day or month and a table per record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include "support/history_host.h"
#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

// Used twice: the page test probes this path and skips when it can't be read, and statsAt puts it
// in LD_PRELOAD. It is a fixed x86-64 multiarch path, so a library installed elsewhere counts as
// not installed.
const char* kFakeTimeLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// Rounds up without adding 1023 first, which could overflow near the top of the range: 0 gives 0,
// 1 and 1024 give 1, 1025 gives 2. Where the rounding happens matters: two sums of 1 byte rounded
// apart make 2 kilobytes, rounded together 1. The expectations below therefore choose with care
// between adding bytes and adding kilobytes.
uint64_t kb(uint64_t bytes) { return bytes / 1024 + (bytes % 1024 ? 1 : 0); }

std::string f1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// The change from before to now with its sign, so 90 against 120 gives -25.0%. Both are turned to
// double before subtracting, because the unsigned difference would wrap whenever now is the
// smaller. before must not be zero.
std::string pct(uint64_t now, uint64_t before) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%+.1f%%",
                (static_cast<double>(now) - static_cast<double>(before)) * 100.0 / static_cast<double>(before));
  return buf;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the newline but keeps a carriage return, and a newline at the very end adds no
  // empty line. Blank lines inside the text are kept, and topNames relies on them to see where a
  // table ends.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The words of a line, split at runs of blanks.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Looks in three fixed directories, in this order, and does not read PATH. An empty result means
// no executable was found, which callers turn into a skipped test.
std::string findOnPath(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    std::string candidate = std::string(dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// GoogleTest builds a new object of this class for each test, so each one starts from its own
// freshly laid host and may delete or overwrite files in it without disturbing the others.
class FortyDays : public ::testing::Test {
 protected:
  FortyDays() : fixture(host) {}
  // tarvelin-stats in the host's main directory, the names read as of the
  // host's today.
  RunResult stats(std::vector<std::string> args, bool dated = true) {
    // The date pins today to the last day of the laid history. Without it, spans such as the last
    // ten days and the month to date would move with the real clock and the fixed dates expected
    // below would not match.
    if (dated) args.insert(args.end(), {"--date", HistoryHost::kToday});
    return host.run(args, {}, false, TARVELIN_STATS_BINARY);
  }
  // The same at a moment of the faked clock, without --date.
  RunResult statsAt(const std::string& moment, const std::vector<std::string>& args) {
    // The @ makes libfaketime start the clock at the moment and let it run on; the monotonic clock
    // and file times stay real. In an AddressSanitizer build the runtime objects when a preloaded
    // library comes before it, so that check is turned off, and the leak check with it.
    return host.run(args,
                    {std::string("LD_PRELOAD=") + kFakeTimeLib, "FAKETIME=@" + moment,
                     "FAKETIME_DONT_FAKE_MONOTONIC=1", "NO_FAKE_STAT=1",
                     "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"},
                    false, TARVELIN_STATS_BINARY);
  }
  const HistoryDay& day(const std::string& date) const {
    for (const auto& d : fixture.days())
      if (d.date() == date) return d;
    // A date outside the laid history is a mistake in the test itself; the exception makes
    // GoogleTest fail the test that asked.
    throw std::logic_error("no day " + date);
  }
  // The kilobytes of a span's days, each day's as its report or table
  // gives them (a sum over reports adds their kilobytes).
  uint64_t dayKBytes(const std::string& first, const std::string& last) const {
    // Rounds once per day and then adds, unlike the month figures, which add bytes first. Two days
    // of 1500 bytes give 2 + 2 = 4 here, while their 3000 bytes taken together give 3.
    uint64_t sum = 0;
    for (const auto& d : fixture.days()) {
      // Both ends belong to the span. Dates written year, month, day with leading zeros sort as
      // text in calendar order, so plain string comparison is enough.
      if (d.date() < first || d.date() > last) continue;
      HistoryHost::Sums s = fixture.sums(d.date(), d.date());
      sum += kb(s.localBytes + s.thruBytes);
    }
    return sum;
  }

  // Must stay declared before fixture: members are built in the order of declaration, and the
  // constructor hands this host to fixture. They are destroyed in reverse, so the host also
  // outlives it.
  TempHost host;
  HistoryHost fixture;
};

// ---- The host's names -----------------------------------------------------

const std::map<std::string, std::string> kSystemNames{
    {"1", "this system"}, {"2", "Hub BBS"}, {"3", "P\xC3\xA4\xC3\xA4kaupunki BBS"}, {"7", ""}, {"400", ""}};
// Keys are in UTF-8, as the tool prints them. MAILER has no name of its own, as the null in the
// export test shows, so its description stands in; the last key has neither and is expected with
// an empty name, not left out.
const std::map<std::string, std::string> kBoardNames{{"1", "K\xC3\xA4sity\xC3\xB6t ja yleinen"},
                                                     {"12", "Ohjelmat"},
                                                     {"MAILER", "Mailer talk"},
                                                     {"K\xC3\xA4YT", ""}};

// The names of top's rows, by key: what stands after the share.
std::map<std::string, std::string> topNames(const std::string& out, const char* table) {
  // Reads one table out of top's output in three steps: skip to the line that begins with the
  // table's title, pass over the column headings, then take rows until a blank line.
  std::map<std::string, std::string> names;
  bool in = false;
  for (const std::string& line : lines(out)) {
    if (line.rfind(table, 0) == 0) {
      in = true;
      continue;
    }
    if (!in || line.rfind("Rank", 0) == 0) continue;
    // Without this stop, reading the systems table would run on into the text and table that
    // follow and mix their keys in.
    if (line.empty()) break;
    std::vector<std::string> w = words(line);
    // The name starts two blanks after the percent sign, hence the 3: in "7.1%  Hub BBS" the sign
    // is at 3 and the name at 6. Names may hold blanks, so the split words can't be used for them.
    // The size test covers a row that ends at its share, where substr could otherwise start past
    // the end and throw.
    size_t share = line.find("%");
    names[w[1]] = line.size() > share + 3 ? line.substr(share + 3) : "";
  }
  return names;
}

TEST_F(FortyDays, TopNamesEverySystemAndBoardTheHostNames) {
  RunResult top = stats({"top", "NET"});
  ASSERT_EQ(top.exitCode, 0) << top.err;
  EXPECT_EQ(top.err, "");
  EXPECT_NE(top.out.find("Rank  System   Posts    Local    Through  KBytes   Share   Name\n"), std::string::npos);
  EXPECT_NE(top.out.find("Rank  SubType  Posts    Dest   Share   Board\n"), std::string::npos);
  // Comparing whole maps catches a row too many or too few as well as a wrong name. Keys without a
  // name have to be there with an empty one.
  EXPECT_EQ(topNames(top.out, "Systems by"), kSystemNames) << top.out;
  EXPECT_EQ(topNames(top.out, "Sub-types by"), kBoardNames) << top.out;
  // The code page 437 name lines up with the rest, a byte a character.
  EXPECT_NE(top.out.find("   4  K\xC3\xA4YT     14       Both     3.6%\n"), std::string::npos) << top.out;
}

TEST_F(FortyDays, ShowKeepsTheMetersReportAndWithNamesNotesThemAfterIt) {
  struct Case {
    const char* table;
    const char* note;  // after the report
  };
  for (const Case& c : {Case{"CONM0325", "@1       this system\r\n@2       Hub BBS\r\n@3       P\xC3\xA4\xC3\xA4kaupunki BBS\r\n"},
                        Case{"SUBM0325", "1        K\xC3\xA4sity\xC3\xB6t ja yleinen\r\n12       Ohjelmat\r\nMAILER   Mailer talk\r\n"}}) {
    SCOPED_TRACE(c.table);
    // The expected text is the report already laid beside the table under the same base name. show
    // has to rebuild it from the .DAT file byte for byte, carriage returns included.
    const std::string report = host.read(std::string("NET/") + c.table + ".LOG");
    // Without --names, the report alone.
    EXPECT_EQ(stats({"show", std::string("NET/") + c.table + ".DAT"}).out, report);
    RunResult shown = stats({"show", "--names", std::string("NET/") + c.table + ".DAT"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // An assertion that stops the test, since the substr calls below would throw if the output
    // were shorter than the report.
    ASSERT_GE(shown.out.size(), report.size());
    EXPECT_EQ(shown.out.substr(0, report.size()), report);  // the meter's report, byte for byte
    // Compares everything after the report, so a stray line fails too. A key the host doesn't name
    // gets no line in the note: the sub-type K\xC3\xA4YT has posts in March and is missing from
    // the list.
    EXPECT_EQ(shown.out.substr(report.size()),
              std::string("\r\nNames from the host (SUBS.DAT, SUBS.XTR, BBSDATA.NET; not part of the report):\r\n") + c.note);
  }
  // A copy outside the host: the report alone.
  host.write("../COPY/CONM0325.DAT", host.read("NET/CONM0325.DAT"));
  EXPECT_EQ(stats({"show", "--names", host.path("../COPY/CONM0325.DAT")}).out, host.read("NET/CONM0325.LOG"));
}

// The export's names, read back by Python: a CSV column and the JSON
// records' field, and the JSON's record of each named key.
const char* const kExportNames = R"PY(
import csv, json, sys
rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')))
doc = json.load(open(sys.argv[2], encoding='utf-8'))
assert doc['schema_version'] == 2
names = sorted(set((r['kind'], r['key'], r['name']) for r in rows if r['kind'] != 'totals'))
print(names)
print(sorted(set((r['kind'], r['key'], r['name']) for r in doc['records'])) == [(k, v, n or None) for k, v, n in names])
print(json.dumps(doc['names'], sort_keys=True, ensure_ascii=False))
print(doc['own_system'], doc['counts']['system_posts'].split(':')[0], doc['counts']['subtype_posts'].split(':')[0])
print([p['period'] for p in doc['periods'] if p['partial']])
)PY";

// Exports the network in both formats and lets the Python script above read them back with
// standard parsers, so the quoting, the encoding and the JSON syntax are tested along with the
// names. A failed assert in the script shows up as a nonzero exit code.
TEST_F(FortyDays, ExportCarriesTheNames) {
  std::string python = findOnPath("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed; it reads the export back";
  RunResult csv = stats({"export", "NET"});
  RunResult json = stats({"export", "--json", "NET"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  ASSERT_EQ(json.exitCode, 0) << json.err;
  host.write("../e.csv", csv.out);
  host.write("../e.json", json.out);
  host.write("../names.py", kExportNames);
  RunResult read = host.run({host.path("../names.py"), host.path("../e.csv"), host.path("../e.json")}, {}, false, python);
  ASSERT_EQ(read.exitCode, 0) << read.err;
  // One printed line per check: the distinct names in the CSV, with keys sorted as text so that
  // 400 comes before 7; True when the JSON records agree, with null for an empty name; the JSON's
  // names object; the own system and the start of both count notes; and the partial months, here
  // February, as metering began on the 9th.
  EXPECT_EQ(read.out,
            "[('subtype', '1', 'K\xC3\xA4sity\xC3\xB6t ja yleinen'), ('subtype', '12', 'Ohjelmat'), "
            "('subtype', 'K\xC3\xA4YT', ''), ('subtype', 'MAILER', 'Mailer talk'), ('system', '1', 'this system'), "
            "('system', '2', 'Hub BBS'), ('system', '3', 'P\xC3\xA4\xC3\xA4kaupunki BBS'), ('system', '400', ''), "
            "('system', '7', '')]\n"
            "True\n"
            "{\"subtypes\": {\"1\": {\"description\": \"General talk\", \"hosted_here\": true, \"name\": "
            "\"K\xC3\xA4sity\xC3\xB6t ja yleinen\", \"sub_board\": 0}, \"12\": {\"description\": \"Software news\", "
            "\"hosted_here\": false, \"name\": \"Ohjelmat\", \"sub_board\": 1}, \"MAILER\": {\"description\": \"Mailer "
            "talk\", \"hosted_here\": true, \"name\": null, \"sub_board\": 2}}, \"systems\": {\"2\": {\"hops\": 1, "
            "\"name\": \"Hub BBS\", \"phone\": \"555-0102\", \"routed\": true, \"via\": 2}, \"3\": {\"hops\": 2, \"name\": "
            "\"P\xC3\xA4\xC3\xA4kaupunki BBS\", \"phone\": \"555-0103\", \"routed\": true, \"via\": 2}}}\n"
            "1 system charges sub-type posts\n"
            "['2025-02']\n");
}

// A host file that cannot be read leaves the codes it would have named, and
// nothing else changes: no message, no other exit code.
TEST_F(FortyDays, NamesThatCannotBeReadLeaveTheCodes) {
  struct Case {
    const char* name;
    std::function<void(TempHost&)> spoil;
    // Which names must survive the damage. boards covers the sub-types and systems the other
    // systems; own stands apart because the network's own number is not taken from BBSDATA.NET, so
    // "this system" survives the loss of that file.
    bool boards, systems, own;  // named after it
  };
  const Case cases[] = {
      {"SUBS.DAT missing", [](TempHost& h) { h.remove("DATA/SUBS.DAT"); }, false, true, true},
      {"SUBS.XTR a directory",
       [](TempHost& h) {
         // The file has to go first, as a directory can't be made under a name in use. What is
         // left is a path that exists but can't be read as a file, a different failure from a
         // missing one.
         h.remove("DATA/SUBS.XTR");
         h.makeDir("DATA/SUBS.XTR");
       },
       false, true, true},
      {"SUBS.XTR naming no known network", [](TempHost& h) { h.write("DATA/SUBS.XTR", "!0\r\n$NOWHERE 1 0 0 0\r\n"); },
       false, true, true},
      {"BBSDATA.NET a directory",
       [](TempHost& h) {
         h.remove("NET/BBSDATA.NET");
         h.makeDir("NET/BBSDATA.NET");
       },
       true, false, true},
      {"BBSDATA.NET of half a record", [](TempHost& h) { h.write("NET/BBSDATA.NET", directoryRecord(2, "1", "Hub BBS", 2, 1).substr(0, 40)); },
       true, false, true},
      {"own system number 0",
       [](TempHost& h) { h.writeNetworks("DATA/", {{"TESTNET", "NET/", 0}, {"OTHERNET", "NET2/", 5}}); }, true, false,
       false},
      {"NETWORKS.DAT missing", [](TempHost& h) { h.remove("DATA/NETWORKS.DAT"); }, false, false, false},
      {"CONFIG.DAT missing", [](TempHost& h) { h.remove("CONFIG.DAT"); }, false, false, false},
  };
  // The keys stay in the expected maps with empty names, because losing a host file may cost the
  // names but not the rows.
  const std::map<std::string, std::string> noBoards{{"1", ""}, {"12", ""}, {"MAILER", ""}, {"K\xC3\xA4YT", ""}};
  const std::map<std::string, std::string> noSystems{{"1", ""}, {"2", ""}, {"3", ""}, {"7", ""}, {"400", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so that the damage of one can't carry over into the next. The
    // history has to be laid before spoil runs, or there would be nothing to damage and the files
    // would be written afterwards.
    TempHost spoilt;
    HistoryHost laid(spoilt);
    c.spoil(spoilt);
    RunResult top = spoilt.run({"top", "NET", "--date", HistoryHost::kToday}, {}, false, TARVELIN_STATS_BINARY);
    EXPECT_EQ(top.exitCode, 0);
    EXPECT_EQ(top.err, "");
    EXPECT_EQ(topNames(top.out, "Sub-types by"), c.boards ? kBoardNames : noBoards) << top.out;
    std::map<std::string, std::string> systems = c.systems ? kSystemNames : noSystems;
    // Changes something only when the directory is lost but the own number is known: then system 1
    // keeps its name while 2 and 3 show bare codes.
    if (c.own) systems["1"] = "this system";
    EXPECT_EQ(topNames(top.out, "Systems by"), systems) << top.out;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"show", "--names", "NET/CONM0325.DAT"}, {"export", "--json", "NET"}, {"html", "NET"},
          {"history", "NET", "--system", "2"}}) {
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--date", HistoryHost::kToday});
      RunResult r = spoilt.run(args, {}, false, TARVELIN_STATS_BINARY);
      EXPECT_EQ(r.exitCode, 0) << command[0];
      EXPECT_EQ(r.err, "") << command[0];
      // Tests both directions: each of these commands has to print the name of system 2 while the
      // directory can be read, and none of them may once it can't.
      EXPECT_EQ(r.out.find("Hub BBS") != std::string::npos, c.systems) << command[0];
    }
  }
}

// ---- Summaries -------------------------------------------------------------

TEST_F(FortyDays, TopSummarizesTheSpan) {
  const HistoryHost::Sums all = fixture.sums("2025-02-09", "2025-03-20"), feb = fixture.sums("2025-02-09", "2025-02-28"),
                          mar = fixture.sums("2025-03-01", "2025-03-20"), spike = fixture.sums("2025-03-11", "2025-03-11");
  // Everything: February by its reports, March by its tables, each month's
  // kilobytes from its bytes.
  const uint64_t allKBytes = kb(feb.localBytes + feb.thruBytes) + kb(mar.localBytes + mar.thruBytes);
  // Rounded once for the whole month. The total above adds two months rounded apart, so it can
  // come out one higher than rounding all the bytes together: months of 1500 bytes each give 4,
  // not 3.
  const uint64_t marKBytes = kb(mar.localBytes + mar.thruBytes);
  // March has 31 days and 20 have passed, so the 11 to come are added at the average so far. 100
  // becomes 100 + 55 = 155; 30 becomes 30 + 17 = 47, as 16.5 rounds away from zero. Only the added
  // part is rounded.
  auto estimate = [](uint64_t v) { return v + static_cast<uint64_t>(std::llround(static_cast<double>(v) * 11 / 20)); };
  RunResult top = stats({"top", "NET"});
  ASSERT_EQ(top.exitCode, 0) << top.err;
  // Written as one block, so the order of the lines and the absence of anything between them are
  // tested too. The averages divide by 40.0 to avoid whole-number division. The span before is the
  // same length: one day of December, 31 of January and 8 of February make 40.
  const std::string expected =
      "System charges " + std::to_string(all.charges()) + " (local " + std::to_string(all.localPosts) + ", through " +
      std::to_string(all.thruPosts) + "), KBytes " + std::to_string(allKBytes) +
      ": one for each system a post is charged to\n"
      "Sub-type posts " + std::to_string(all.subTypePosts) + ": each post counted once, under its sub-type\n\n"
      "Span            2025-02-09 to 2025-03-20, 40 days\n"
      "Daily average   " + f1(all.charges() / 40.0) + " system charges, " + f1(allKBytes / 40.0) + " KBytes, " +
      f1(all.subTypePosts / 40.0) + " sub-type posts\n"
      "Busiest day     2025-03-11: " + std::to_string(spike.charges()) + " system charges, " +
      std::to_string(kb(spike.localBytes + spike.thruBytes)) + " KBytes (of 40 days kept)\n"
      "Month to date   2025-03, 20 days to 2025-03-20: " + std::to_string(mar.charges()) + " system charges, " +
      std::to_string(marKBytes) + " KBytes, " + std::to_string(mar.subTypePosts) + " sub-type posts\n"
      "Estimate        for the whole month (an estimate, at the daily average so far): " +
      std::to_string(estimate(mar.charges())) + " system charges, " + std::to_string(estimate(marKBytes)) + " KBytes, " +
      std::to_string(estimate(mar.subTypePosts)) + " sub-type posts\n"
      "Month before    2025-02 (partial): " + std::to_string(feb.charges()) + " system charges, " +
      std::to_string(kb(feb.localBytes + feb.thruBytes)) + " KBytes; the estimate " +
      pct(estimate(mar.charges()), feb.charges()) + "\n"
      "Before          2024-12-31 to 2025-02-08: not on record; metering began on 2025-02-09\n";
  EXPECT_NE(top.out.find(expected), std::string::npos) << top.out << "\nwanted:\n" << expected;

  // The last ten days against the ten before, all of them kept.
  const HistoryHost::Sums last = fixture.sums("2025-03-11", "2025-03-20"), before = fixture.sums("2025-03-01", "2025-03-10");
  RunResult ten = stats({"top", "NET", "--days", "10"});
  ASSERT_EQ(ten.exitCode, 0) << ten.err;
  // These spans cover parts of a month, which no month table describes, so their kilobytes are the
  // sum of the days, each rounded by itself.
  const uint64_t lastKBytes = dayKBytes("2025-03-11", "2025-03-20"), beforeKBytes = dayKBytes("2025-03-01", "2025-03-10");
  EXPECT_NE(ten.out.find("Span            2025-03-11 to 2025-03-20, 10 days\nDaily average   " + f1(last.charges() / 10.0) +
                         " system charges, " + f1(lastKBytes / 10.0) + " KBytes, " + f1(last.subTypePosts / 10.0) +
                         " sub-type posts\nBusiest day     2025-03-11:"),
            std::string::npos)
      << ten.out;
  EXPECT_NE(ten.out.find("Before          2025-03-01 to 2025-03-10: " + std::to_string(before.charges()) +
                         " system charges, " + std::to_string(beforeKBytes) + " KBytes; change " +
                         pct(last.charges(), before.charges()) + " in system charges, " + pct(lastKBytes, beforeKBytes) +
                         " in KBytes\n"),
            std::string::npos)
      << ten.out;

  // March so far, its twenty days against the twenty before them, all of
  // them February's kept days; March's kilobytes are its table's, as in
  // the totals.
  RunResult march = stats({"top", "NET", "--from", "2025-03", "--to", "2025-03", "--json"});
  ASSERT_EQ(march.exitCode, 0) << march.err;
  // The same February days as in the text above, but summed per day: there February stands as a
  // month, rounded once, and here as the span of twenty days before. The two figures may differ by
  // the rounding.
  const uint64_t febKBytes = dayKBytes("2025-02-09", "2025-02-28");
  char change[128];
  // The casts keep the differences in floating point, as unsigned ones would wrap on a fall. pct
  // doesn't fit here: JSON wants bare numbers, without a plus or a percent sign.
  std::snprintf(change, sizeof change, "\"change_percent\": {\"system_posts\": %.1f, \"kbytes\": %.1f}",
                (static_cast<double>(mar.charges()) - feb.charges()) * 100.0 / feb.charges(),
                (static_cast<double>(marKBytes) - febKBytes) * 100.0 / febKBytes);
  // The span was asked for through the end of March, but the summary stops at today, the 20th, and
  // counts 20 days rather than 31.
  EXPECT_NE(march.out.find("\"summary\": {\"empty\": false, \"first\": \"2025-03-01\", \"last\": \"2025-03-20\", "
                           "\"days\": 20, \"on_record\": true, \"system_posts\": " + std::to_string(mar.charges()) +
                           ", \"kbytes\": " + std::to_string(marKBytes) + ","),
            std::string::npos)
      << march.out;
  EXPECT_NE(march.out.find("\"before\": {\"first\": \"2025-02-09\", \"last\": \"2025-02-28\", \"on_record\": true, "
                           "\"system_posts\": " + std::to_string(feb.charges()) + ", \"kbytes\": " +
                           std::to_string(febKBytes) + ", \"subtype_posts\": " + std::to_string(feb.subTypePosts) +
                           ", " + change + "}"),
            std::string::npos)
      << march.out;
  // March is not partial, since metering covered it from its first day, and not complete, since it
  // is still running. The two flags answer different questions.
  EXPECT_NE(march.out.find("\"month_to_date\": {\"month\": \"2025-03\", \"from\": \"2025-03-01\", \"to\": \"2025-03-20\", "
                           "\"on_record\": true, \"partial\": false, \"complete\": false, \"system_posts\": " +
                           std::to_string(mar.charges())),
            std::string::npos)
      << march.out;
}

// Days whose reports the roll-up pruned are not on record: the summary
// says so rather than take a month's figures for a part of it.
TEST_F(FortyDays, ASpanWhoseDaysAreGoneIsNotOnRecord) {
  for (const auto& d : fixture.days()) {
    // Keeps the 8th onward, so three days of the earlier span, the 8th to the 10th, still have
    // their reports. A span kept in part must be called not on record just like one wholly gone.
    if (d.date() >= "2025-03-08") continue;
    char mmdd[16];
    std::snprintf(mmdd, sizeof mmdd, "%02d%02d", d.month, d.day);
    // Both daily reports of a day go, the sub-types' and the systems', named by month and day: the
    // 1st of March is SUBD0301.LOG and COND0301.LOG.
    host.remove(std::string("NET/SUBD") + mmdd + ".LOG");
    host.remove(std::string("NET/COND") + mmdd + ".LOG");
  }
  RunResult ten = stats({"top", "NET", "--days", "10"});
  ASSERT_EQ(ten.exitCode, 0) << ten.err;
  EXPECT_NE(ten.out.find("Before          2025-03-01 to 2025-03-10: not on record; its daily figures are no longer kept"),
            std::string::npos)
      << ten.out;
  // Metering's start is no longer to be seen: February is not called partial.
  EXPECT_NE(ten.out.find("Month before    2025-02: "), std::string::npos) << ten.out;
}

// ---- History of one key ----------------------------------------------------

const char* const kHistoryCsv = R"PY(
import csv, sys
for r in csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')):
    print(r['kind'], r['key'], r['name'], r['scope'], r['period'], r['posts'], r['local_posts'], r['thru_posts'],
          r['kbytes'], r['local_kbytes'], r['thru_kbytes'], r['dest'], r['pending'], r['partial'])
)PY";

TEST_F(FortyDays, HistoryOfOneSystemAndOfOneSubType) {
  std::string python = findOnPath("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed; it reads the CSV back";
  host.write("../history.py", kHistoryCsv);
  // Runs one command and returns its CSV as the script prints it, one row a line with its fields
  // joined by single blanks. It uses EXPECT throughout, since ASSERT can't be used in a function
  // that returns a value. h.csv is overwritten by each call.
  auto readBack = [&](const std::vector<std::string>& args) {
    RunResult r = stats(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    host.write("../h.csv", r.out);
    RunResult read = host.run({host.path("../history.py"), host.path("../h.csv")}, {}, false, python);
    EXPECT_EQ(read.exitCode, 0) << read.err;
    return read.out;
  };
  // System 2, every day and both months.
  std::string want;
  auto systemLine = [](const std::string& scope, const std::string& period, const HistoryHost::Sums& s,
                       const char* pending, const char* partial) {
    // The two blanks before pending enclose an empty dest, a field that system rows leave
    // unfilled. The script joins fields with one blank, so an empty one shows as an extra blank.
    return "system 2 Hub BBS " + scope + " " + period + " " + std::to_string(s.charges()) + " " +
           std::to_string(s.localPosts) + " " + std::to_string(s.thruPosts) + " " +
           std::to_string(kb(s.localBytes + s.thruBytes)) + " " + std::to_string(kb(s.localBytes)) + " " +
           std::to_string(kb(s.thruBytes)) + "  " + pending + " " + partial + "\n";
  };
  // Nothing sets these before the loop adds to them, so the totals depend on Sums starting at
  // zero.
  HistoryHost::Sums feb, mar;
  for (const auto& d : fixture.days()) {
    HistoryHost::Sums s = fixture.systemOn(d, 2);
    want += systemLine("day", d.date(), s, d.date() == HistoryHost::kToday ? "yes" : "no", "no");
    // Adds up bytes, not kilobytes, so that systemLine rounds each month once, as the month's own
    // row does.
    HistoryHost::Sums& m = d.month == 2 ? feb : mar;
    m.localPosts += s.localPosts;
    m.thruPosts += s.thruPosts;
    m.localBytes += s.localBytes;
    m.thruBytes += s.thruBytes;
  }
  want += systemLine("month", "2025-02", feb, "no", "yes") + systemLine("month", "2025-03", mar, "yes", "no");
  EXPECT_EQ(readBack({"history", "NET", "--system", "2", "--csv"}), want);

  // A sub-type named in UTF-8, its key in code page 437, over a span.
  want.clear();
  uint64_t march = 0;
  for (const auto& d : fixture.days()) {
    if (d.date() < "2025-03-15") {
      // Days before the span get no row of their own but still count toward March, because the
      // month's row covers the whole month even when the span begins on the 15th.
      if (d.month == 3) march += fixture.subTypeOn(d, "K\x84YT");
      continue;
    }
    // The fixture takes the key in the tables' code page 437, where \x84 is the letter that UTF-8
    // writes as \xC3\xA4. The escape ends at Y, which is no hex digit; before a letter from A to F
    // it would swallow that too.
    uint64_t n = fixture.subTypeOn(d, "K\x84YT");
    march += n;
    // Six blanks stand for the five empty fields between posts and dest: local and through posts
    // and the three kilobyte figures, which sub-types don't have. On a day without posts dest is
    // empty as well.
    want += "subtype K\xC3\xA4YT  day " + d.date() + " " + std::to_string(n) + "      " + (n ? "Both" : "") + " " +
            (d.date() == HistoryHost::kToday ? "yes" : "no") + " no\n";
  }
  want += "subtype K\xC3\xA4YT  month 2025-03 " + std::to_string(march) + "      Both yes no\n";
  EXPECT_EQ(readBack({"history", "NET", "--sub-type", "K\xC3\xA4YT", "--from", "2025-03-15", "--csv"}), want);

  // The text names the key and what its posts count.
  RunResult text = stats({"history", "NET", "--sub-type", "12"});
  EXPECT_EQ(text.out.rfind("History of sub-type 12 (Ohjelmat) in TESTNET, everything on record\nPosts are sub-type "
                           "posts: each post counted once, under its sub-type; the sub-type tables hold no kilobytes.\n",
                           0),
            0u)
      << text.out;
  // The seven blanks fit a count of two digits: the column is seven wide and two blanks follow, so
  // 5 + 2 = 7. If the fixture's figure for this day grew to three digits, this literal would have
  // to change; the month's line below pads by format instead.
  EXPECT_NE(text.out.find("\n2025-03-11   " + std::to_string(fixture.subTypeOn(day("2025-03-11"), "12")) + "       Thru\n"),
            std::string::npos)
      << text.out;
  uint64_t february = 0;
  for (const auto& d : fixture.days())
    if (d.month == 2) february += fixture.subTypeOn(d, "12");
  char month[128];
  std::snprintf(month, sizeof month, "\n2025-02      %-7llu  Thru  partial: metering began 2025-02-09\n",
                static_cast<unsigned long long>(february));
  EXPECT_NE(text.out.find(month),
            std::string::npos)
      << text.out;

  // One key, given once.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"history", "NET"}, {"history", "NET", "--system", "2", "--sub-type", "1"},
        {"history", "NET", "--system", "x2"}, {"history", "NET", "--system", "70000"},
        {"history", "NET", "--system", "2", "--csv", "--json"}}) {
    // No key, two keys, a key that is no number, a number too large and two output formats at once
    // are all refused with exit code 2 and nothing on standard output, so a script can't mistake
    // an error for data.
    RunResult r = stats(bad);
    EXPECT_EQ(r.exitCode, 2) << bad.back();
    EXPECT_EQ(r.out, "");
  }
}

// ---- The page --------------------------------------------------------------

TEST_F(FortyDays, ThePageSaysWhenItWasMadeOverWhichSpanAndHowLongDaysAreKept) {
  // The page prints the hour and minute it was made, which a date alone can't fix, so this test
  // needs the faked clock and is skipped without the library.
  if (::access(kFakeTimeLib, R_OK) != 0) GTEST_SKIP() << "faketime is not installed";
  const HistoryHost::Sums all = fixture.sums("2025-02-09", "2025-03-20");
  struct Case {
    const char* name;
    const char* kova;
    const char* kept;
  };
  // Each case is a whole KOVA.INI with the start of the note it must produce. The second sets both
  // keys and expects 60, so the network's own key wins over the general 45; the third sets neither
  // and expects the default of 7.
  const Case cases[] = {
      {"DAYS_LOGGED set", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=45\r\n",
       "Daily figures are kept 45 days: DAYS_LOGGED=45 in KOVA.INI's [Tarvelin]. The meter's roll-up deletes "
       "older daily reports; the months stay.</p>"},
      {"the network's own key", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=45\r\nDAYS_LOGGED[TESTNET]=60\r\n",
       "Daily figures are kept 60 days: DAYS_LOGGED[TESTNET]=60 in KOVA.INI's [Tarvelin]."},
      {"the default", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\n",
       "Daily figures are kept 7 days: DAYS_LOGGED is not set in KOVA.INI's [Tarvelin], and 7 is its default. The "
       "meter's roll-up deletes older daily reports; the months stay. DAYS_LOGGED=31 keeps a month of days.</p>"},
      {"logging off", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n", "Traffic logging is off for this network in KOVA.INI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.write("KOVA.INI", c.kova);
    RunResult page = statsAt("2025-03-20 14:05:00", {"html", "NET"});
    ASSERT_EQ(page.exitCode, 0) << page.err;
    EXPECT_NE(page.out.find("<p class=\"made\">Made 2025-03-20 14:05 by tarvelin-stats. Span shown: 2025-02-09 to "
                            "2025-03-20 (40 days), 40 days kept, 2 months on record from Feb 2025. Metering began on "
                            "2025-02-09: its first month is partial.</p>"),
              std::string::npos)
        << page.out.substr(0, 3000);
    // The expected text must follow the opening tag directly, so it is the beginning of the note.
    // Where it ends in the closing tag it is the whole note; otherwise more may follow.
    EXPECT_NE(page.out.find("<p class=\"note\" id=\"days-kept\">" + std::string(c.kept)), std::string::npos);
    EXPECT_EQ(host.read("KOVA.INI"), c.kova);  // read, never written
  }
  // KOVA.INI still holds the last case here, with logging off, so the checks below also show that
  // figures on record stay on the page then. Moving the cases around would change what this run
  // tests.
  RunResult page = stats({"html", "NET"});
  const std::string& html = page.out;
  // The headlines name what they count.
  EXPECT_NE(html.find("<div class=\"v\">" + std::to_string(all.charges()) + "</div><div class=\"k\">system charges on record"),
            std::string::npos);
  EXPECT_NE(html.find("<div class=\"v\">" + std::to_string(all.subTypePosts) + "</div><div class=\"k\">sub-type posts on record"),
            std::string::npos);
  EXPECT_NE(html.find("System charges count a post once for each system it is charged to; sub-type posts count it once."),
            std::string::npos);
  // The summary cards, and February marked as partial.
  EXPECT_NE(html.find("<div class=\"v\">" + f1(all.charges() / 40.0) + "</div><div class=\"k\">system charges a day"),
            std::string::npos);
  EXPECT_NE(html.find("<div class=\"v\">2025-03-11</div><div class=\"k\">busiest day"), std::string::npos);
  EXPECT_NE(html.find("</div><div class=\"k\">estimate for all of Mar 2025</div><div class=\"d\">an estimate"),
            std::string::npos);
  EXPECT_NE(html.find("<div class=\"v\">not on record</div><div class=\"k\">against the 40 days before</div><div "
                      "class=\"d\">2024-12-31 to 2025-02-08: metering began on 2025-02-09"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><td>Feb 2025 (partial: from 2025-02-09)</td>"), std::string::npos);
}

// Each row of the busiest lists unfolds its key's history: a bar a day
// and a bar a month, each titled with its figure.
TEST_F(FortyDays, EachBusiestRowUnfoldsItsHistory) {
  RunResult page = stats({"html", "NET"});
  ASSERT_EQ(page.exitCode, 0) << page.err;
  const std::string& html = page.out;
  // Cuts one list item out of the page. who must be the full text of the name, as the closing tag
  // follows it in the search.
  auto rowOf = [&](const std::string& list, const std::string& who) {
    size_t at = html.find("<ol class=\"rows\" id=\"" + list + "\">");
    EXPECT_NE(at, std::string::npos) << list;
    size_t end = html.find("</ol>", at);
    size_t row = html.find("<li><details><summary><span class=\"key-name\">" + who + "</span>", at);
    // The search for the row runs on past this list, so a match in a later one is refused here. A
    // row found nowhere fails here too, and the substr below then throws and ends the test.
    EXPECT_LT(row, end) << who;
    return html.substr(row, html.find("</li>", row) - row);
  };
  std::string hub = rowOf("rows-systems", "@2 Hub BBS");
  EXPECT_NE(hub.find("; 555-0102, 1 hop via @2</summary>"), std::string::npos) << hub.substr(0, 300);
  size_t bars = 0;
  // The class name is left open in the search, so bars with a longer name starting with hbar or
  // with further classes count too. For 40 days and 2 months in two charts, 84 are expected.
  for (size_t at = hub.find("<rect class=\"hbar"); at != std::string::npos; at = hub.find("<rect class=\"hbar", at + 1)) ++bars;
  EXPECT_EQ(bars, 2u * (40 + 2));  // posts and kilobytes, per day and per month
  for (const auto& d : fixture.days())
    EXPECT_NE(hub.find("<title>" + d.date() + ": " + std::to_string(fixture.systemOn(d, 2).charges()) + " posts</title>"),
              std::string::npos)
        << d.date();
  // Sub-types are listed by their bare key, while systems have an @ before the number.
  std::string board = rowOf("rows-subtypes", "12 Ohjelmat");
  EXPECT_NE(board.find("; Software news; carried here</summary>"), std::string::npos) << board.substr(0, 300);
  for (const auto& d : fixture.days())
    EXPECT_NE(board.find("<title>" + d.date() + ": " + std::to_string(fixture.subTypeOn(d, "12")) + " posts</title>"),
              std::string::npos)
        << d.date();
  // No script on the page.
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

}  // namespace
}  // namespace tarvelin::testing
