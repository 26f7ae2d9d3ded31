// Every network of a host at once, as a sysop reads them: the metered host
// of three days (the meter run under faketime for each of its networks),
// its metrics checked by Debian's promtool and served by a real
// node_exporter's textfile collector, every figure held against the
// reports that the meter wrote; and its pages, the index through headless
// Chromium at a phone's width and a desktop's, light and dark.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/page_check.h"
#include "support/packet_builder.h"
#include "support/temp_host.h"

namespace tarvelin::viewer::testing {
namespace {

using tarvelin::testing::mailPacket;
using tarvelin::testing::packet;
using tarvelin::testing::Pk;
using tarvelin::testing::systemRecord;
using tarvelin::testing::TempHost;
namespace fs = std::filesystem;

const char* const kFakeTimeLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

std::vector<std::string> at(const std::string& when) {
  return {std::string("LD_PRELOAD=") + kFakeTimeLib, "FAKETIME=@" + when, "FAKETIME_DONT_FAKE_MONOTONIC=1",
          "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
}

// The date the figures are read as of: the third day of the meter's runs.
const char* const kToday = "2026-03-01";

// A host of three networks: TESTNET in NET/ and one whose name holds a
// double quote and a backslash in QUOTE/, both metered on 27 and 28
// February and on 1 March (each run rolls the day before up, so February is
// a month with its reports and today is a day of tables), and EMPTY/, a
// network with no tables. Every post is a whole number of kilobytes long,
// so that kilobytes add up alike whether bytes or reports are summed.
void meteredHost(TempHost& host) {
  host.standardLayout();
  host.writeNetworks("DATA/", {{"TESTNET", "NET/", 1}, {"Q\"uo\\te", "QUOTE/", 1}, {"EMPTY", "EMPTY/", 1}});
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=30\r\n");
  host.makeDir("EMPTY");
  for (const char* net : {"NET", "QUOTE"}) {
    // Own system 1; system 4 a direct neighbour, 9 behind it.
    host.write(std::string(net) + "/BBSDATA.NET", systemRecord(4, 4, 1) + systemRecord(9, 4, 2));
    host.write(std::string(net) + "/CALLOUT.NET", "@4\r\n");
  }
  const char* days[] = {"2026-02-27 12:00:00", "2026-02-28 12:00:00", "2026-03-01 12:00:00"};
  for (int day = 1; day <= 3; ++day) {
    for (int net = 0; net < 2; ++net) {
      const std::string dir = net == 0 ? "NET/" : "QUOTE/";
      std::string posts;
      for (int i = 0; i < day + 2 * net; ++i) posts += packet(Pk{0, 0, 9, 0, 3, 12, {1, 9}, std::string(1024, 'a'), 820000000, 0, {}, {}});
      for (int i = 0; i < day; ++i) posts += packet(Pk{0, 0, 9, 0, 5, 3, {4}, std::string(2048, 'c'), 820000000, 0, {}, {}});
      posts += packet(Pk{4, 0, 9, 0, 26, 0, {}, std::string("GENERAL\0", 8) + std::string(1016, 'b'), 820000000, 0, {}, {}});
      posts += packet(mailPacket(20, 0));
      host.write(dir + "P1.NET", posts);
      tarvelin::testing::RunResult r = host.run({"." + std::to_string(net)}, at(days[day - 1]));
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      host.remove(dir + "P1.NET");
    }
  }
}

bool faketimeThere() { return ::access(kFakeTimeLib, R_OK) == 0; }

// A loopback port that nothing listens on now.
int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    ::close(s);
    return -1;
  }
  ::close(s);
  return ntohs(a.sin_port);
}

// GET `path` from 127.0.0.1:`port` with HTTP/1.0: the whole response, or
// empty when nothing answers there.
std::string httpGet(int port, const std::string& path) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{5, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string response;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buf[65536];
      for (ssize_t got; (got = ::recv(s, buf, sizeof buf, 0)) > 0;) response.append(buf, static_cast<size_t>(got));
    }
  }
  ::close(s);
  return response;
}

// A program of this machine in the background, ended when the test ends.
class Background {
 public:
  Background(const std::vector<std::string>& args, const std::string& log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      FILE* out = std::freopen(log.c_str(), "w", stdout);
      if (out) ::dup2(::fileno(out), 2);
      std::vector<std::string> copy = args;
      std::vector<char*> argv;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Background() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // Whether it has ended by itself.
  bool ended() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }

 private:
  pid_t pid_ = -1;
};

// Holds what node_exporter served against the metrics file and every
// figure of it against the reports that the meter wrote: the months'
// reports (SUBMmmyy.LOG, CONMmmyy.LOG) and today's tables as `show` prints
// them, the meter's report text byte for byte. Prints "checked N" or fails
// on the first disagreement.
const char* const kServedAgainstReports = R"PY(
import glob, os, re, subprocess, sys
served_path, prom_path, root, stats, today = sys.argv[1:6]

def parse(text):
    samples = {}
    for line in text.splitlines():
        if not line or line.startswith('#'):
            continue
        m = re.match(r'([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$', line)
        assert m, line
        labels, rest = [], m.group(2) or ''
        while rest:
            k = re.match(r'([a-zA-Z_][a-zA-Z0-9_]*)="', rest)
            assert k, rest
            i, value = k.end(), ''
            while rest[i] != '"':
                if rest[i] == '\\':
                    value += {'n': '\n', '\\': '\\', '"': '"'}[rest[i + 1]]
                    i += 2
                else:
                    value += rest[i]
                    i += 1
            labels.append((k.group(1), value))
            rest = rest[i + 1:].lstrip(',')
        key = (m.group(1), tuple(sorted(labels)))
        assert key not in samples, ('twice', key)
        samples[key] = float(m.group(3))
    return samples

response = open(served_path, encoding='utf-8', newline='').read()
head, body = response.split('\r\n\r\n', 1)
assert head.startswith('HTTP/1.') and ' 200 ' in head.splitlines()[0], head
served = parse(body)
ours = parse(open(prom_path, encoding='utf-8').read())
assert served[('node_textfile_scrape_error', ())] == 0
mine = {k: v for k, v in served.items() if k[0].startswith('tarvelin_')}
assert mine == ours, (sorted(set(mine.items()) ^ set(ours.items())))

def totals(text):
    return dict((k.strip(), int(v)) for k, v in re.findall(r'^([A-Za-z ]+?)\s*: (\d+)\r$', text, re.M))
def systems(text):
    return [[int(x) for x in m.groups()] for m in re.finditer(r'^(\d+) +(\d+) +(\d+) +(\d+) +(\d+) +(\d+) +(\d+)\r$', text, re.M)]
def subtypes(text):
    return [(m.group(1), int(m.group(2))) for m in re.finditer(r'^ *(\S+) +(\d+) +(Local|Thru|Both)\r$', text, re.M)]
def show(path):
    return subprocess.run([stats, 'show', '--date', today, path], check=True, capture_output=True).stdout.decode('ascii')

expected = {}
def put(name, labels, value):
    expected[(name, tuple(sorted(labels)))] = float(value)
mmdd = today[5:7] + today[8:10]
checked = 0
for number, (name, net) in enumerate([('TESTNET', 'NET'), ('Q"uo\\te', 'QUOTE'), ('EMPTY', 'EMPTY')]):
    d = os.path.join(root, net)
    months = [open(p, 'rb').read().decode('ascii') for p in sorted(glob.glob(os.path.join(d, 'CONM*.LOG')))]
    month_subs = [open(p, 'rb').read().decode('ascii') for p in sorted(glob.glob(os.path.join(d, 'SUBM*.LOG')))]
    day = os.path.join(d, 'COND%s.DAT' % mmdd)
    today_sys = show(day) if os.path.exists(day) else ''
    day = os.path.join(d, 'SUBD%s.DAT' % mmdd)
    today_subs = show(day) if os.path.exists(day) else ''
    net_labels = [('network', name), ('number', str(number))]
    def figures(texts):
        t = [totals(x) for x in texts]
        return {k: sum(x.get(k, 0) for x in t) for k in ('Local Posts', 'Thru Posts', 'Local KBytes', 'Thru KBytes')}
    for metric, texts in (('posts_total', months + [today_sys]), ('today_posts', [today_sys]), ('month_posts', [today_sys])):
        f = figures(texts)
        kb = metric.replace('posts', 'kbytes')
        put('tarvelin_' + metric, net_labels + [('direction', 'local')], f['Local Posts'])
        put('tarvelin_' + metric, net_labels + [('direction', 'through')], f['Thru Posts'])
        put('tarvelin_' + kb, net_labels + [('direction', 'local')], f['Local KBytes'])
        put('tarvelin_' + kb, net_labels + [('direction', 'through')], f['Thru KBytes'])
        checked += 4 if f['Local Posts'] else 0
    files = [f for f in os.listdir(d) if re.match(r'(SUBD|COND|SUBM|CONM)\d{4}\.(DAT|LOG)$', f)]
    put('tarvelin_statistics_files', net_labels, len(files))
    put('tarvelin_directory_readable', net_labels, 1)
    tables = [os.path.join(d, f) for f in files if f.endswith('.DAT')]
    if tables:
        put('tarvelin_last_table_write_time_seconds', net_labels, max(int(os.stat(p).st_mtime) for p in tables))
    # The two busiest systems (by posts, then by number) and sub-types (by
    # posts, then by name), summed over the months and today.
    per = {}
    for text in months + [today_sys]:
        for s in systems(text):
            v = per.setdefault(s[0], [0, 0, 0, 0])
            for i in range(4):
                v[i] += s[1 + i]
    for system, v in sorted(per.items(), key=lambda kv: (-(kv[1][0] + kv[1][2]), kv[0]))[:2]:
        labels = net_labels + [('system', str(system))]
        put('tarvelin_system_posts_total', labels + [('direction', 'local')], v[0])
        put('tarvelin_system_posts_total', labels + [('direction', 'through')], v[2])
        put('tarvelin_system_kbytes_total', labels + [('direction', 'local')], v[1])
        put('tarvelin_system_kbytes_total', labels + [('direction', 'through')], v[3])
        checked += 1
    subs = {}
    for text in month_subs + [today_subs]:
        for key, msgs in subtypes(text):
            subs[key] = subs.get(key, 0) + msgs
    for key, msgs in sorted(subs.items(), key=lambda kv: (-kv[1], kv[0].encode()))[:2]:
        put('tarvelin_sub_type_posts_total', net_labels + [('sub_type', key)], msgs)
        checked += 1
assert ours == expected, sorted(set(ours.items()) ^ set(expected.items()))
print('checked', checked)
)PY";

TEST(AllNetworksE2E, MetricsServedByNodeExporterAgreeWithTheMetersReports) {
  if (!faketimeThere()) GTEST_SKIP() << "faketime is not installed";
  const std::string python = findOnPath("python3"), promtool = findOnPath("promtool"),
                    exporter = findOnPath("prometheus-node-exporter");
  if (python.empty() || promtool.empty() || exporter.empty())
    GTEST_SKIP() << "python3, promtool (package prometheus) or prometheus-node-exporter is not installed "
                    "(scripts/install-deps.sh installs them)";
  TempHost host;
  meteredHost(host);
  if (::testing::Test::HasFatalFailure()) return;
  host.makeDir("../scratch");
  host.makeDir("../textfile");
  const std::string scratch = host.path("../scratch"), prom = host.path("../textfile/tarvelin.prom");
  Outcome made = runProgram(TARVELIN_STATS_BINARY,
                            {"metrics", host.root(), "--date", kToday, "--top-systems", "2", "--top-sub-types", "2",
                             "-o", prom},
                            scratch);
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(made.out + made.err, "");
  // The same figures without the busiest rows, to standard output.
  Outcome plain = runProgram(TARVELIN_STATS_BINARY, {"metrics", host.root(), "--date", kToday}, scratch);
  EXPECT_EQ(plain.out, slurp(prom).substr(0, slurp(prom).find("# HELP tarvelin_system_posts_total")));

  Outcome lint = runProgram("/bin/sh", {"-c", "\"$0\" check metrics < \"$1\"", promtool, prom}, scratch);
  EXPECT_EQ(lint.code, 0) << lint.out << lint.err;
  EXPECT_EQ(lint.out + lint.err, "");

  // A real node_exporter with only its textfile collector, on a free
  // loopback port; polled until it answers, for a few seconds at most.
  std::string served;
  for (int attempt = 0; attempt < 3 && served.empty(); ++attempt) {
    int port = freePort();
    ASSERT_GT(port, 0);
    Background node({exporter, "--web.listen-address=127.0.0.1:" + std::to_string(port), "--collector.disable-defaults",
                     "--collector.textfile", "--collector.textfile.directory=" + host.path("../textfile")},
                    host.path("../exporter.log"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (served.empty() && !node.ended() && std::chrono::steady_clock::now() < deadline) {
      served = httpGet(port, "/metrics");
      if (served.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_FALSE(served.empty()) << slurp(host.path("../exporter.log"));
  host.write("../served.txt", served);
  host.write("../agree.py", kServedAgainstReports);
  Outcome agreed = runProgram(python,
                              {host.path("../agree.py"), host.path("../served.txt"), prom, host.root(),
                               TARVELIN_STATS_BINARY, kToday},
                              scratch);
  ASSERT_EQ(agreed.code, 0) << agreed.out << agreed.err;
  // Four figures of each of three spans and two networks with traffic, two
  // systems and two sub-types each (three sub-types carry posts).
  EXPECT_EQ(agreed.out, "checked 32\n") << agreed.err;
}

TEST(AllNetworksE2E, EveryNetworksPageAndTheIndexInHeadlessChromium) {
  if (!faketimeThere()) GTEST_SKIP() << "faketime is not installed";
  const std::string chromium = findOnPath("chromium"), python = findOnPath("python3");
  if (chromium.empty() || python.empty())
    GTEST_SKIP() << "chromium or python3 is not installed (scripts/install-deps.sh installs them)";
  TempHost host;
  meteredHost(host);
  if (::testing::Test::HasFatalFailure()) return;
  // A fourth network whose directory is not there.
  host.writeNetworks("DATA/", {{"TESTNET", "NET/", 1}, {"Q\"uo\\te", "QUOTE/", 1}, {"EMPTY", "EMPTY/", 1},
                               {"GONE", "GONE/", 1}});
  host.makeDir("../scratch");
  host.makeDir("../pages");
  const std::string scratch = host.path("../scratch"), pages = host.path("../pages");
  // Every page says the minute it was made: the runs compared share one
  // fixed clock, so that the minute cannot turn between them.
  const std::vector<std::string> clock =
      tarvelin::testing::fakeClockInstalled() ? tarvelin::testing::fakeClockAt("2026-03-01 12:00:00")
                                              : std::vector<std::string>{};
  Outcome made = runProgram(TARVELIN_STATS_BINARY, {"html", "--all", host.root(), "-o", pages, "--date", kToday},
                            scratch, "", clock);
  // The missing directory is named; every other page is written all the same.
  EXPECT_EQ(made.code, 5);
  EXPECT_EQ(made.err, "tarvelin-stats: " + host.path("GONE/") + ": no such directory\n");
  EXPECT_EQ(made.out, "");
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(pages)) written.push_back(entry.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"0-TESTNET.html", "1-Q_uo_te.html", "index.html"}));
  // Each network's page is the page html makes of its directory.
  for (const auto& [page, dir] : {std::pair{"0-TESTNET.html", "NET"}, std::pair{"1-Q_uo_te.html", "QUOTE"}}) {
    Outcome alone = runProgram(TARVELIN_STATS_BINARY, {"html", host.path(dir), "--date", kToday}, scratch, "", clock);
    EXPECT_EQ(alone.code, 0) << alone.err;
    EXPECT_EQ(slurp(pages + "/" + page), alone.out) << page;
  }
  const std::string index = slurp(pages + "/index.html");
  for (const char* text : {"<a href=\"0-TESTNET.html\">TESTNET</a>", "<a href=\"1-Q_uo_te.html\">Q&quot;uo\\te</a>",
                           "<h2>EMPTY</h2>", "No traffic tables or reports yet: no page.", "<h2>GONE</h2>",
                           "Its directory cannot be read: no page.", "figures as of 2026-03-01: 4 networks."})
    EXPECT_NE(index.find(text), std::string::npos) << text;

  // The index as the browser built it: a chart for each network with
  // traffic, two bars (local, through) for each of its three days; every
  // link leads to a page that is there; no script ran, nothing was fetched.
  const std::string profile = host.path("../chromium-profile");
  fs::create_directories(profile);
  std::vector<std::string> dumpArgs{"120", chromium, "--headless", "--disable-gpu", "--no-first-run",
                                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                    "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0"};
  if (::geteuid() == 0) dumpArgs.push_back("--no-sandbox");
  dumpArgs.insert(dumpArgs.end(), {"--dump-dom", "file://" + pages + "/index.html"});
  Outcome dom = runProgram("timeout", dumpArgs, scratch);
  ASSERT_EQ(dom.code, 0) << dom.err;
  for (const char* id : {"chart-net-0", "chart-net-1"})
    EXPECT_NE(dom.out.find(std::string("<svg id=\"") + id + "\""), std::string::npos) << id;
  EXPECT_EQ(dom.out.find("chart-net-2"), std::string::npos);
  size_t bars = 0;
  for (size_t at = dom.out.find("class=\"bar "); at != std::string::npos; at = dom.out.find("class=\"bar ", at + 1))
    ++bars;
  EXPECT_EQ(bars, 2u * 3u * 2u);
  size_t links = 0;
  for (size_t at = dom.out.find("href=\""); at != std::string::npos; at = dom.out.find("href=\"", at + 1)) {
    std::string target = dom.out.substr(at + 6, dom.out.find('"', at + 6) - at - 6);
    EXPECT_TRUE(fs::exists(pages + "/" + target)) << target;
    ++links;
  }
  EXPECT_EQ(links, 4u);  // the heading and the link under the chart, of each page
  for (const char* bad : {"CONSOLE", "Uncaught", "ERR_FILE_NOT_FOUND", "Failed to load", "net::ERR"})
    EXPECT_EQ(dom.err.find(bad), std::string::npos) << bad << "\n" << dom.err;

  // At a phone's width and a desktop's, light and dark.
  expectPageFits(chromium, python, pages + "/index.html", host.path(".."), 50, 300);
}

}  // namespace
}  // namespace tarvelin::viewer::testing
