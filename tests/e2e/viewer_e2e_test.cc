// tarvelin-stats as a sysop runs it: the three commands on files in a
// temporary directory, the exit codes, that it never changes a file it
// reads, its reading of tables and reports that the meter itself wrote, and
// the traffic page as headless Chromium renders it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "e2e/page_check.h"
#include "support/files.h"
#include "support/history_host.h"
#include "support/temp_host.h"
#include "viewer/viewer_fixture.h"

namespace tarvelin::viewer::testing {
namespace {

using tarvelin::testing::TempHost;
namespace fs = std::filesystem;

class ViewerE2E : public ::testing::Test {
 public:
  Outcome stats(const std::vector<std::string>& args) { return runProgram(TARVELIN_STATS_BINARY, args, scratch()); }
  std::string scratch() {
    host.makeDir("../scratch");
    return host.path("../scratch");
  }
  TempHost host;
};

TEST_F(ViewerE2E, HelpAndUsage) {
  Outcome help = stats({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Exit codes"), std::string::npos);
  Outcome none = stats({});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("no command given"), std::string::npos);
}

TEST_F(ViewerE2E, ShowInEveryForm) {
  std::vector<SubTrafficRecord> subs{{"1", 2, 12}, {"GENERAL", 1, 3}};
  host.write("NET/subd0305.dat", subTable(subs));
  Outcome text = stats({"show", host.path("NET/subd0305.dat")});
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(text.out, subTypeReport(subs));
  EXPECT_EQ(text.err, "");
  Outcome csv = stats({"show", "--csv", host.path("NET/subd0305.dat")});
  EXPECT_EQ(csv.out, "subtype,msgs,dest,dest_code\r\n1,12,Thru,2\r\nGENERAL,3,Local,1\r\n");
  Outcome json = stats({"show", "--json", host.path("NET/subd0305.dat")});
  EXPECT_NE(json.out.find("{\"subtype\": \"GENERAL\", \"msgs\": 3, \"dest\": \"Local\", \"dest_code\": 1}"),
            std::string::npos);
}

TEST_F(ViewerE2E, DamagedAndMissingFilesNeverCrash) {
  // Garbage of every size under every table name.
  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage += static_cast<char>((i * 7919) % 251);
  std::vector<std::string> args{"show"};
  for (const char* name : {"SUBD0101.DAT", "COND0101.DAT", "SUBM0125.DAT", "CONM0125.DAT"}) {
    for (size_t len : {0, 1, 10, 11, 17, 18, 19, 4999}) {
      std::string rel = "NET/" + std::to_string(len) + "/" + name;
      host.write(rel, garbage.substr(0, len));
      args.push_back(host.path(rel));
    }
  }
  args.push_back(host.path("NET/MISSING/SUBD0101.DAT"));
  for (const auto& format : {"", "--csv", "--json"}) {
    std::vector<std::string> a = args;
    if (*format) a.insert(a.begin() + 1, format);
    Outcome o = stats(a);
    EXPECT_EQ(o.code, 5) << format;
    EXPECT_NE(o.err.find("MISSING/SUBD0101.DAT: no such file"), std::string::npos);
    EXPECT_NE(o.err.find("0/SUBD0101.DAT: 0 bytes, not one whole 11-byte record"), std::string::npos) << o.err;
  }
  // Damage alone gives 3.
  Outcome damaged = stats({"show", host.path("NET/19/COND0101.DAT")});
  EXPECT_EQ(damaged.code, 3);
  EXPECT_EQ(damaged.err, "tarvelin-stats: " + host.path("NET/19/COND0101.DAT") +
                             ": 1 bytes after the last whole record (a record is 18 bytes); they are left out, "
                             "as the meter leaves them out\n");
  // A name that says no table, and a file too large to be one.
  host.write("NET/P1.NET", "x");
  EXPECT_EQ(stats({"show", host.path("NET/P1.NET")}).code, 4);
  {
    std::ofstream big(host.path("NET/CONM0125.DAT"), std::ios::binary);
    big.seekp((9 << 20) - 1);
    big.put('\0');
  }
  Outcome big = stats({"show", host.path("NET/CONM0125.DAT")});
  EXPECT_EQ(big.code, 3);
  EXPECT_NE(big.err.find("far too large"), std::string::npos);
}

TEST_F(ViewerE2E, PacketsNeverWrite) {
  PacketHeader bad = header(99, 0, 10);
  std::string file = packet(header(3, 1, 4)) + headerBytes(bad) + std::string(30, '\xFF') + packet(header(3, 2, 4)) +
                     packet(header(20, 0, 0)) + packet(header(20, 0, 0)) + "12345";
  host.write("NET/P1.NET", file);
  std::string path = host.path("NET/P1.NET");
  ::chmod(path.c_str(), 0444);
  host.setModified("NET/P1.NET", 800000000);
  Outcome o = stats({"packets", path});
  EXPECT_EQ(o.code, 3);
  EXPECT_NE(o.out.find("        28  BAD     99"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("^ a repeated packet of type 20/0"), std::string::npos);
  EXPECT_NE(o.out.find("File corrupted.  Not processing."), std::string::npos);
  EXPECT_NE(o.err.find("invalid header at offset 28"), std::string::npos);
  EXPECT_NE(o.err.find("ends inside a header"), std::string::npos);
  // Byte for byte and date for date as it was, and nothing beside it.
  EXPECT_EQ(host.read("NET/P1.NET"), file);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 800000000);
  EXPECT_EQ(host.list("NET"), std::vector<std::string>{"P1.NET"});

  // A clean file: 0.
  host.write("NET/P2.NET", packet(header(26, 0, 9), {}, "TECH"));
  Outcome clean = stats({"packets", host.path("NET/P2.NET")});
  EXPECT_EQ(clean.code, 0) << clean.err;
  EXPECT_NE(clean.out.find("TECHbbb"), std::string::npos);
}

TEST_F(ViewerE2E, CompressedFileByItsBlocks) {
  std::string plain = packet(header(3, 1, 4)) + packet(header(26, 0, 8), {}, "TECHNIC");
  std::string file = container("", storedBlock(plain) + implodedBlock(fixture("text.ascii.small.imp")));
  host.write("NET/P3.NET", file);
  Outcome o = stats({"packets", host.path("NET/P3.NET")});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("compressed packet file"), std::string::npos);
  EXPECT_NE(o.out.find("     2          "), std::string::npos);
  EXPECT_EQ(host.read("NET/P3.NET"), file);
  EXPECT_FALSE(host.exists("NET/TEMP.NET"));
  Outcome expanded = stats({"packets", "--expand", host.path("NET/P3.NET")});
  // The imploded block is text, not packets: the expanded chain is damaged.
  EXPECT_EQ(expanded.code, 3);
  EXPECT_NE(expanded.out.find("(expanded): packet file"), std::string::npos);
  EXPECT_NE(expanded.out.find("TECHNIC"), std::string::npos);
}

TEST_F(ViewerE2E, HtmlOfADirectory) {
  host.write("NET/COND0304.LOG", systemReport(std::vector<SystemTrafficRecord>{{1, 3, 1500, 2, 2048}}));
  host.write("NET/COND0305.DAT", systemTable({{1, 1, 1, 0, 0}}));
  host.write("NET/SUBM0325.LOG", "damaged");
  Outcome o = stats({"html", host.path("NET"), "--date", "2025-03-05", "-o", host.path("page.html")});
  EXPECT_EQ(o.code, 4);
  EXPECT_NE(o.err.find("SUBM0325.LOG: not a sub-type report"), std::string::npos);
  std::string page = host.read("page.html");
  EXPECT_NE(page.find("<svg id=\"chart-daily\""), std::string::npos);
  EXPECT_NE(page.find("left out: not a sub-type report"), std::string::npos);
  Outcome missing = stats({"html", host.path("NOWHERE")});
  EXPECT_EQ(missing.code, 5);
  EXPECT_EQ(missing.out, "");
}

// The page names the network a directory holds exactly when the meter, run
// in the host's main directory, meters that directory as the network: the
// viewer reads CONFIG.DAT, its data directory and NETWORKS.DAT by the
// meter's rules, each path taken from the main directory (the viewer runs
// elsewhere), separators as the platform has them.
TEST(ViewerHostE2E, NamesTheNetworkTheMeterMetersHere) {
  struct Case {
    const char* name;
    std::function<void(TempHost&)> layout;  // on top of DATA/ and NET/
    bool meteredHere;
    const char* argument = ".0";  // the network's number in the table
  };
  const Case cases[] = {
      {"the host as it stands", [](TempHost&) {}, true},
      {"network directory in another letter case",
       [](TempHost& h) { h.writeNetworks("DATA/", {{"TESTNET", "net/", 1}}); }, true},
      {"network directory spelled whole",
       [](TempHost& h) { h.writeNetworks("DATA/", {{"TESTNET", h.path("NET/"), 1}}); }, true},
      {"the second record leads here",
       [](TempHost& h) { h.writeNetworks("DATA/", {{"ELSEWHERE", "NOWHERE/", 1}, {"TESTNET", "NET/", 1}}); }, true, ".1"},
      {"CONFIG.DAT shorter than its record",
       [](TempHost& h) { h.write("CONFIG.DAT", std::string(204, '\0') + "DATA/"); }, true},
      {"data directory without its final separator",
       [](TempHost& h) { h.writeConfig("DATA"); }, false},
      {"data directory with backslashes",
       [](TempHost& h) { h.writeConfig("DATA\\"); }, false},
      {"network directory with backslashes",
       [](TempHost& h) { h.writeNetworks("DATA/", {{"TESTNET", "NET\\", 1}}); }, false},
      {"another directory of the same name",
       [](TempHost& h) {
         h.makeDir("OTHER/NET");
         h.writeNetworks("DATA/", {{"TESTNET", "OTHER/NET/", 1}});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHost host;
    host.standardLayout();
    host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=No\r\n");
    host.write("NET/P1.NET", "");
    host.write("NET/COND0305.DAT", systemTable({{1, 1, 1, 0, 0}}));
    c.layout(host);
    const bool metered = host.run({c.argument}).out.find("Analyzing P1.NET") != std::string::npos;
    EXPECT_EQ(metered, c.meteredHere);
    host.makeDir("../scratch");
    Outcome page = runProgram(TARVELIN_STATS_BINARY,
                              {"html", host.path("NET"), "--date", "2025-03-05", "-o", host.path("../page.html")},
                              host.path("../scratch"), host.path("../scratch"));
    ASSERT_EQ(page.code, 0) << page.err;
    const std::string html = host.read("../page.html");
    EXPECT_EQ(html.find("<h1>Traffic of TESTNET</h1>") != std::string::npos, metered);
    EXPECT_EQ(html.find("<h1>Traffic of NET</h1>") != std::string::npos, !metered);
  }
}

// The reports and monthly tables that the meter's roll-up writes read back as
// the viewer shows them: show of a table gives its report byte for byte.
TEST_F(ViewerE2E, ReadsWhatTheMeterWrote) {
  if (!tarvelin::testing::fakeClockInstalled()) GTEST_SKIP() << "faketime is not installed";
  // A day of this month that is not today, so that the roll-up takes it and
  // keeps the month's tables; DAYS_LOGGED covers every date, so that the
  // day's reports stay.
  const std::string mmdd = "0305";
  std::vector<SubTrafficRecord> subs{{"1", 2, 12}, {"10", 1, 3}, {"GENERAL", 1, 65535}};
  std::vector<SystemTrafficRecord> systems{{1, 3, 1500, 2, 2048}, {300, 1, 1, 0, 0}, {65535, 7, 70000, 8, 1}};
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=400\r\n");
  host.write(std::string("NET/SUBD") + mmdd + ".DAT", subTable(subs));
  host.write(std::string("NET/COND") + mmdd + ".DAT", systemTable(systems));
  host.write("../SUBDCOPY.DAT", subTable(subs));
  host.write("../CONDCOPY.DAT", systemTable(systems));
  auto run = host.run({".0"}, tarvelin::testing::fakeClockAt("2025-03-20 12:00:00"));
  ASSERT_TRUE(host.exists(std::string("NET/SUBD") + mmdd + ".LOG")) << "the meter rolled nothing up:\n" << run.out << [&] { std::string s; for (auto& n : host.list("NET")) s += n + " "; return s + host.read("KOVA.INI"); }();
  EXPECT_EQ(stats({"show", host.path("../SUBDCOPY.DAT")}).out, host.read(std::string("NET/SUBD") + mmdd + ".LOG"));
  EXPECT_EQ(stats({"show", host.path("../CONDCOPY.DAT")}).out, host.read(std::string("NET/COND") + mmdd + ".LOG"));
  int checked = 0;
  for (const auto& name : host.list("NET")) {
    if (name.size() == 12 && name.substr(8) == ".DAT" && (name.starts_with("SUBM") || name.starts_with("CONM"))) {
      Outcome o = stats({"show", host.path("NET/" + name)});
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_EQ(o.out, host.read("NET/" + name.substr(0, 8) + ".LOG")) << name;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 2);
  // The page reads the same directory without a complaint.
  Outcome page = stats({"html", host.path("NET")});
  EXPECT_EQ(page.code, 0) << page.err;
  EXPECT_NE(page.out.find("<svg id=\"chart-monthly\""), std::string::npos);
}

// The viewer beside a meter's roll-up: while the meter rolls three weeks of
// days up (each day's reports written, its tables merged into the month and
// taken away, old reports pruned), the viewer reads the directory over and
// over, so that a file it listed may be gone by its open. Every read exits
// 0 and says nothing on standard error. Repeated within a bound of time,
// since each round meets the roll-up at other moments.
const char* const kBesideARollUp = R"SH(
meter=$1 stats=$2 net=$3
export TZ=UTC
rm -f ROLLED
("$meter" .0 >/dev/null 2>&1; touch ROLLED) &
reads=0
while [ ! -e ROLLED ]; do
  for command in export top html; do
    "$stats" $command "$net" >/dev/null 2>stats.err
    code=$?
    [ $code -eq 0 ] && [ ! -s stats.err ] || echo "$command: exit $code: $(cat stats.err)"
    reads=$((reads + 1))
  done
done
wait
echo "reads $reads"
)SH";

TEST_F(ViewerE2E, ReadsBesideARollUp) {
  host.standardLayout();
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=7\r\n");
  host.write("../besides.sh", kBesideARollUp);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  int rounds = 0, reads = 0;
  for (; rounds < 40 && std::chrono::steady_clock::now() < deadline; ++rounds) {
    for (const std::string& name : host.list("NET")) host.remove("NET/" + name);
    // The 21 days before today (the meter's clock, in UTC), each with its
    // two tables dated at its noon.
    const std::time_t now = std::time(nullptr);
    for (uint32_t back = 1; back <= 21; ++back) {
      const std::time_t noon = now - now % 86400 - static_cast<std::time_t>(back) * 86400 + 43200;
      std::tm tm{};
      gmtime_r(&noon, &tm);
      char mmdd[16];
      std::snprintf(mmdd, sizeof mmdd, "%02d%02d", tm.tm_mon + 1, tm.tm_mday);
      host.write(std::string("NET/SUBD") + mmdd + ".DAT", subTable({{"1", 1, static_cast<uint16_t>(back)}}));
      host.write(std::string("NET/COND") + mmdd + ".DAT", systemTable({{2, back, 100 * back, 1, back}}));
      host.setModified(std::string("NET/SUBD") + mmdd + ".DAT", static_cast<int64_t>(noon));
      host.setModified(std::string("NET/COND") + mmdd + ".DAT", static_cast<int64_t>(noon));
    }
    Outcome o = runProgram("/bin/sh",
                           {host.path("../besides.sh"), TARVELIN_BINARY, TARVELIN_STATS_BINARY, host.path("NET")},
                           scratch(), host.root());
    ASSERT_EQ(o.code, 0) << o.err;
    ASSERT_EQ(o.out.rfind("reads ", 0), 0u) << "round " << rounds << ":\n" << o.out;
    reads += std::stoi(o.out.substr(6));
    // The meter rolled every day up.
    for (const std::string& name : host.list("NET")) ASSERT_FALSE(name.starts_with("SUBD") && name.ends_with(".DAT")) << name;
  }
  EXPECT_GE(rounds, 5);
  EXPECT_GT(reads, rounds);
}

// ---- History, export and top against the meter's own reports -----------

// Reads the export back with Python's csv and json modules and holds every
// figure against the reports that the meter wrote: each daily system
// report's totals block against the export's totals row of that day (CSV
// and JSON), its system rows against the export's rows, and the page's row
// of that day. Prints "checked N" or the first disagreement.
const char* const kAgreement = R"PY(
import csv, html, json, re, sys, glob, os
net, csv_path, json_path, page_path = sys.argv[1:5]
rows = list(csv.DictReader(open(csv_path, newline='', encoding='utf-8')))
doc = json.load(open(json_path, encoding='utf-8'))
assert doc['schema_version'] == 2 and doc['network'] == 'DemoNet', doc['network']
page = open(page_path, encoding='utf-8').read()
checked = 0
for report in sorted(glob.glob(os.path.join(net, 'COND*.LOG'))):
    text = open(report, 'rb').read().decode('ascii')
    totals = dict((k.strip(), int(v)) for k, v in re.findall(r'^([A-Za-z ]+?)\s*: (\d+)\r$', text, re.M))
    mmdd = os.path.basename(report)[4:8]
    days = [p for p in doc['periods'] if p['scope'] == 'day' and p['period'][5:] == mmdd[:2] + '-' + mmdd[2:]]
    assert len(days) == 1, (report, days)
    period = days[0]['period']
    t = days[0]['totals']
    for key, name in [('local_posts', 'Local Posts'), ('local_kbytes', 'Local KBytes'), ('thru_posts', 'Thru Posts'),
                      ('thru_kbytes', 'Thru KBytes'), ('total_posts', 'Total Posts'), ('total_kbytes', 'Total KBytes')]:
        assert t[key] == totals[name], (report, key, t[key], totals[name])
    line = [r for r in rows if r['period'] == period and r['kind'] == 'totals']
    assert len(line) == 1 and int(line[0]['total_kbytes']) == totals['Total KBytes'], (report, line)
    assert int(line[0]['total_posts']) == totals['Total Posts'], (report, line)
    assert line[0]['network'] == 'DemoNet'
    # The system rows: system, local posts, local KB, thru posts, thru KB, total posts, total KB.
    for m in re.finditer(r'^(\d+) +(\d+) +(\d+) +(\d+) +(\d+) +(\d+) +(\d+)\r$', text, re.M):
        v = [int(x) for x in m.groups()]
        r = [r for r in rows if r['period'] == period and r['kind'] == 'system' and r['key'] == str(v[0])]
        assert len(r) == 1, (report, v)
        got = [int(r[0][k]) for k in ('local_posts', 'local_kbytes', 'thru_posts', 'thru_kbytes', 'total_posts', 'total_kbytes')]
        assert got == v[1:], (report, got, v)
        checked += 1
    # The page's row of the day: total posts and total KB as the report says.
    cells = re.search('<tr><td>' + period + r'[ *]*</td>(.*?)</tr>', page).group(1)
    numbers = [int(html.unescape(n).replace(',', '')) for n in re.findall(r'<td class="n[^"]*">([\d,]+)</td>', cells)]
    assert numbers[4] == totals['Total Posts'] and numbers[5] == totals['Total KBytes'], (period, numbers, totals)
    checked += 1
print('checked', checked)
)PY";

// The demo host as a sysop has it after one run of the meter: every figure
// of the export and the page agrees with the reports the meter wrote.
TEST_F(ViewerE2E, FiguresAgreeWithTheMetersReportsOnTheDemoHost) {
  std::string python = findOnPath("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed; it reads the export back";
  std::string demo = host.path("../demo");
  ASSERT_EQ(runProgram(TARVELIN_DEMO_HOST_BINARY, {demo}, scratch()).code, 0);
  Outcome meter = runProgram(TARVELIN_BINARY, {".0"}, scratch(), demo);
  ASSERT_EQ(meter.code, 0) << meter.out << meter.err;
  std::string net = demo + "/DEMONET";
  Outcome csv = stats({"export", net});
  ASSERT_EQ(csv.code, 0) << csv.err;
  Outcome json = stats({"export", "--json", net});
  ASSERT_EQ(json.code, 0) << json.err;
  Outcome page = stats({"html", net});
  ASSERT_EQ(page.code, 0) << page.err;
  EXPECT_NE(page.out.find("<h1>Traffic of DemoNet</h1>"), std::string::npos);
  // The host's names beside the codes: the directory's, the boards'.
  EXPECT_NE(page.out.find("<span class=\"key-name\">@2 Harbour Hub</span>"), std::string::npos);
  EXPECT_NE(page.out.find("<span class=\"key-name\">GENERAL General</span>"), std::string::npos);
  host.write("../export.csv", csv.out);
  host.write("../export.json", json.out);
  host.write("../page.html", page.out);
  host.write("../agree.py", kAgreement);
  Outcome agreed = runProgram(python, {host.path("../agree.py"), net, host.path("../export.csv"),
                                       host.path("../export.json"), host.path("../page.html")},
                              scratch());
  EXPECT_EQ(agreed.code, 0) << agreed.err;
  // Yesterday's report: three systems and the day's row on the page.
  EXPECT_EQ(agreed.out, "checked 4\n") << agreed.err;
}

// The export of a history in every kind of file, read back by Python.
const char* const kReadBack = R"PY(
import csv, json, sys
rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')))
doc = json.load(open(sys.argv[2], encoding='utf-8'))
print(len(rows), ' '.join(sorted(set(r['period'] + '/' + r['kind'] for r in rows))))
print(len(doc['records']), ' '.join(p['period'] + ('*' if p['pending'] else '') for p in doc['periods']))
for r in rows:
    if r['kind'] == 'subtype': print('sub', r['period'], r['key'], r['dest'], r['posts'])
    if r['kind'] == 'totals': print('tot', r['period'], r['total_posts'], r['total_kbytes'], r['total_bytes'] or '-')
for r in doc['records']:
    if r['kind'] == 'system': print('sys', r['period'], r['key'], r['posts'], r['total_kbytes'], r['total_bytes'])
names = list(csv.DictReader(open(sys.argv[3], newline='', encoding='utf-8')))
print('show', len(names), ' '.join(sorted(set(r['file'][-12:] for r in names))), names[0].get('subtype'))
)PY";

TEST_F(ViewerE2E, ExportReadBackByPython) {
  std::string python = findOnPath("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed; it reads the export back";
  host.write("NET/COND0304.LOG", systemReport(std::vector<SystemTrafficRecord>{{1, 3, 1500, 2, 2048}}));
  host.write("NET/SUBD0304.LOG", subTypeReport(std::vector<SubTrafficRecord>{{"K\x84YT", 1, 2}}));
  host.write("NET/COND0305.DAT", systemTable({{1, 1, 1000, 0, 0}, {9, 0, 0, 2, 5000}}));
  host.write("NET/CONM0225.LOG", systemReport(std::vector<SystemTrafficRecord>{{1, 10, 10, 10, 10}}));
  host.write("NET/SUBD0305.DAT", subTable({{"A,\"B\"", 1, 3}}));
  Outcome csv = stats({"export", host.path("NET"), "--date=2025-03-05"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  Outcome json = stats({"export", "--js", host.path("NET"), "--date", "2025-03-05", "--from", "2025-02"});
  ASSERT_EQ(json.code, 0) << json.err;
  Outcome shown = stats({"show", "--csv", host.path("NET/SUBD0305.DAT"), host.path("NET/SUBD0305.DAT")});
  ASSERT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out.find("==>"), std::string::npos);
  host.write("../e.csv", csv.out);
  host.write("../e.json", json.out);
  host.write("../s.csv", shown.out);
  host.write("../read.py", kReadBack);
  Outcome read = runProgram(python, {host.path("../read.py"), host.path("../e.csv"), host.path("../e.json"),
                                     host.path("../s.csv")},
                            scratch());
  ASSERT_EQ(read.code, 0) << read.err;
  EXPECT_EQ(read.out,
            "13 2025-02/system 2025-02/totals 2025-03-04/subtype 2025-03-04/system 2025-03-04/totals "
            "2025-03-05/subtype 2025-03-05/system 2025-03-05/totals 2025-03/subtype 2025-03/system 2025-03/totals\n"
            "9 2025-03-04 2025-03-05* 2025-02 2025-03*\n"
            "sub 2025-03-04 KäYT Local 2\n"
            "tot 2025-03-04 5 4 -\n"
            "sub 2025-03-05 A,\"B\" Local 3\n"
            "tot 2025-03-05 3 6 6000\n"
            // 10 + 10 bytes are one kilobyte, as the meter's report says.
            "tot 2025-02 20 1 -\n"
            "sub 2025-03 A,\"B\" Local 3\n"
            "tot 2025-03 3 6 6000\n"
            "sys 2025-03-04 1 5 4 None\n"
            "sys 2025-03-05 1 1 1 1000\n"
            "sys 2025-03-05 9 2 5 5000\n"
            "sys 2025-02 1 20 1 None\n"
            "sys 2025-03 1 1 1 1000\n"
            "sys 2025-03 9 2 5 5000\n"
            "show 2 SUBD0305.DAT A,\"B\"\n");
}

// ---- The page in a browser ----------------------------------------------


TEST_F(ViewerE2E, PageInHeadlessChromium) {
  std::string chromium = findOnPath("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  std::string python = findOnPath("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed; it decodes the screenshot";

  // A week of daily reports, today's tables and three months.
  for (int d = 1; d <= 7; ++d) {
    std::vector<SystemTrafficRecord> day{{1, static_cast<uint32_t>(10 * d), 20000, 30, 90000},
                                         {7, 5, 4000, static_cast<uint32_t>(4 * d), 9000}};
    host.write("NET/COND030" + std::to_string(d) + ".LOG", systemReport(day));
    host.write("NET/SUBD030" + std::to_string(d) + ".LOG",
               subTypeReport(std::vector<SubTrafficRecord>{{"1", 1, static_cast<uint16_t>(d)}, {"GENERAL", 2, 9}}));
  }
  host.write("NET/COND0308.DAT", systemTable({{1, 50, 1, 25, 1}, {12, 3, 3, 3, 3}}));
  host.write("NET/SUBD0308.DAT", subTable({{"1", 1, 30}, {"TECH", 2, 11}}));
  for (const char* m : {"0125", "0225"}) {
    host.write(std::string("NET/CONM") + m + ".LOG",
               systemReport(std::vector<SystemTrafficRecord>{{1, 900, 100000, 1500, 900000}, {7, 300, 1, 200, 1}}));
    host.write(std::string("NET/SUBM") + m + ".LOG",
               subTypeReport(std::vector<SubTrafficRecord>{{"1", 1, 400}, {"GENERAL", 2, 700}}));
  }
  std::string page = host.path("../page.html");
  Outcome made = stats({"html", host.path("NET"), "--date", "2025-03-08", "-o", page});
  ASSERT_EQ(made.code, 0) << made.err;

  std::string profile = host.path("../chromium-profile");
  fs::create_directories(profile);
  std::vector<std::string> common{"--headless",
                                  "--disable-gpu",
                                  "--disable-quic",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--user-data-dir=" + profile,
                                  "--enable-logging=stderr",
                                  "--v=0"};
  if (::geteuid() == 0) common.push_back("--no-sandbox");
  const std::string url = "file://" + page;

  // The document as the browser built it: every chart with its bars.
  std::vector<std::string> dumpArgs{"120", chromium};
  dumpArgs.insert(dumpArgs.end(), common.begin(), common.end());
  dumpArgs.insert(dumpArgs.end(), {"--dump-dom", url});
  Outcome dom = runProgram("timeout", dumpArgs, scratch());
  ASSERT_EQ(dom.code, 0) << dom.err;
  for (const char* id :
       {"chart-daily", "chart-daily-kbytes", "chart-monthly", "chart-share", "chart-systems", "chart-subtypes"})
    EXPECT_NE(dom.out.find(std::string("<svg id=\"") + id + "\""), std::string::npos) << id;
  size_t bars = 0;
  for (size_t at = dom.out.find("class=\"bar "); at != std::string::npos; at = dom.out.find("class=\"bar ", at + 1))
    ++bars;
  // 8 days and 3 months of two bars each, 2 share bars of two, 3 systems of
  // two, 3 sub-types, and 8 days of kilobytes.
  EXPECT_EQ(bars, 16u + 6u + 4u + 6u + 3u + 8u);
  // No script ran and nothing was fetched: no console message, no load error.
  for (const char* bad : {"CONSOLE", "Uncaught", "ERR_FILE_NOT_FOUND", "Failed to load", "net::ERR"})
    EXPECT_EQ(dom.err.find(bad), std::string::npos) << bad << "\n" << dom.err;

  // The picture: the charts are drawn in their colours.
  std::string png = host.path("../page.png");
  std::vector<std::string> shotArgs{"120", chromium};
  shotArgs.insert(shotArgs.end(), common.begin(), common.end());
  shotArgs.insert(shotArgs.end(), {"--screenshot=" + png, "--window-size=1200,900", url});
  Outcome shot = runProgram("timeout", shotArgs, scratch());
  ASSERT_EQ(shot.code, 0) << shot.err;
  ASSERT_TRUE(fs::exists(png)) << shot.err;
  host.write("../count.py", kPixelCounter);
  Outcome counted = runProgram(python, {host.path("../count.py"), png}, scratch());
  ASSERT_EQ(counted.code, 0) << counted.err;
  std::istringstream figures(counted.out);
  long width = 0, height = 0, white = 0, local = 0, thru = 0, subtype = 0;
  figures >> width >> height >> white >> local >> thru >> subtype;
  EXPECT_EQ(width, 1200);
  EXPECT_EQ(height, 900);
  // The first screen holds the day chart and most of the month chart: both
  // colours fill a good share of it, and the page is not all white.
  EXPECT_GT(local, 10000) << counted.out;
  EXPECT_GT(thru, 10000) << counted.out;
  EXPECT_LT(white, width * height * 95 / 100) << counted.out;
  if (const char* keep = std::getenv("TARVELIN_KEEP_SCREENSHOT")) fs::copy_file(png, keep, fs::copy_options::overwrite_existing);
}

// The demo host's page at a phone's width and a desktop's, light and dark:
// nothing overflows its box, no text is under 11 pixels or under 4.5:1, and
// the screenshots are as wide as the window and show the charts' colours.
TEST_F(ViewerE2E, PageFitsAPhoneAndADesktop) {
  std::string chromium = findOnPath("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  std::string python = findOnPath("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed; it decodes the screenshot";
  // Thirty days with long figures, two years of months, a damaged report and
  // sub-type names in code page 437.
  for (int d = 1; d <= 30; ++d) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d%02d", d <= 8 ? 3 : 2, d <= 8 ? d : d - 8 + 2);
    std::vector<SystemTrafficRecord> day{{1, static_cast<uint32_t>(1000 * d), 2000000, 3000, 9000000},
                                         {65535, 5, 4000, static_cast<uint32_t>(400 * d), 900000}};
    host.write(std::string("NET/COND") + name + ".LOG", systemReport(day));
    host.write(std::string("NET/SUBD") + name + ".LOG",
               subTypeReport(std::vector<SubTrafficRecord>{{"K\x84YT\x94", 1, static_cast<uint16_t>(d)}, {"GENERAL", 2, 9}}));
  }
  for (int m = 1; m <= 24; ++m) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d%02d", (m - 1) % 12 + 1, m <= 12 ? 23 : 24);
    host.write(std::string("NET/CONM") + name + ".LOG",
               systemReport(std::vector<SystemTrafficRecord>{{1, 90000, 100000000, 150000, 900000000}, {7, 300, 1, 200, 1}}));
  }
  host.write("NET/CONM0225.LOG", "not a report\r\n");
  std::string page = host.path("../page.html");
  Outcome made = stats({"html", host.path("NET"), "--date", "2025-03-08", "-o", page});
  ASSERT_EQ(made.code, 4) << made.err;  // the report that is none is named, the page is made
  // Hundreds of texts are measured, the tables among them; two systems on
  // record in the months, four history charts each.
  expectPageFits(chromium, python, page, host.path(".."), 301, 2000, 8);
}

// The forty days' page (support/history_host.h): the names, the summary
// cards, the header's lines and every busiest row's history, unfolded,
// fit as the rest of the page does.
TEST_F(ViewerE2E, FortyDaysPageWithItsHistoriesFitsAPhoneAndADesktop) {
  if (findOnPath("chromium").empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  if (findOnPath("python3").empty()) GTEST_SKIP() << "python3 is not installed; it decodes the screenshot";
  tarvelin::testing::HistoryHost fortyDays(host);
  std::string page = host.path("../page.html");
  Outcome made = runProgram(TARVELIN_STATS_BINARY, {"html", "NET", "--date", "2025-03-20", "-o", page}, scratch(),
                            host.root());
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string html = slurp(page);
  // Ten history charts a system (five of them) and two a sub-type (four).
  size_t charts = 0;
  for (size_t at = html.find("class=\"chart history\""); at != std::string::npos;
       at = html.find("class=\"chart history\"", at + 1))
    ++charts;
  ASSERT_EQ(charts, 5u * 4 + 4u * 2);
  expectPageFits(findOnPath("chromium"), findOnPath("python3"), page, host.path(".."), 601, 2000,
                 static_cast<long>(charts));
}

}  // namespace
}  // namespace tarvelin::viewer::testing
