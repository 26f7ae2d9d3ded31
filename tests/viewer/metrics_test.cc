// The host-wide views: the host's networks as the meter finds them, the
// Prometheus exposition of their figures, the names of their pages, and the
// command lines of html --all and metrics.
#include "viewer/metrics.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/posix_platform.h"
#include "viewer/cli.h"
#include "viewer/host_networks.h"
#include "viewer/index_page.h"
#include "viewer/viewer_fixture.h"

namespace tarvelin::viewer {
namespace {

using namespace testing;
using tarvelin::testing::TempHost;

// Names come in as code page 437 bytes and leave as UTF-8, so a label can be longer than its name:
// the one byte 0x84 becomes the two bytes C3 A4. Quote, backslash and line feed each become a
// backslash and one more character, which keeps a sample on its one line.
TEST(Metrics, LabelValuesAreEscapedAsTheFormatWants) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string label;
  };
  for (const Case& c : std::vector<Case>{
           {"plain", "DemoNet", "DemoNet"},
           {"double quote", "A\"B", "A\\\"B"},
           {"backslash", "C:\\NET", "C:\\\\NET"},
           {"line feed", "one\ntwo", "one\\ntwo"},
           {"code page 437", "K\x84YT\x94", "K\xC3\xA4YT\xC3\xB6"},
           {"empty", "", ""},
       }) {
    EXPECT_EQ(labelValue(c.bytes), c.label) << c.name;
  }
}

// Two networks read, one whose directory could not be: every family once,
// its samples together, counters in _total; the busiest rows only where they
// were kept; nothing but the readable flag for the unreadable one.
TEST(Metrics, ExpositionOfSeveralNetworks) {
  NetworkFigures a;
  a.network = {0, "A\"1", "A/", "A/"};
  a.directoryRead = true;
  a.anyFigures = true;
  a.statisticsFiles = 4;
  // The order is local posts, local kilobytes, through posts, through kilobytes, total kilobytes.
  // The 24 is 20 + 4 and shows up in no sample, since the text gives the two directions apart.
  a.overall = SystemTotals{10, 20, 3, 4, 24};
  a.today = SystemTotals{1, 2, 0, 0, 2};
  a.month = SystemTotals{5, 6, 1, 1, 7};
  a.lastTableWrite = 1772600767;
  SystemRow busiest;
  // The row's totals are its base class, so they are assigned through a reference to that base;
  // the row's own key is set separately on the next line.
  static_cast<SystemTotals&>(busiest) = SystemTotals{7, 8, 2, 3, 11};
  busiest.system = 12;
  a.systems = {busiest};
  a.subTypes = {SubTypeRow{"GENERAL", 9, 1}};
  // A directory that was read but holds no figures: the post and kilobyte families still give it
  // samples of 0, while the time of the last write gives it none, since no table was written.
  NetworkFigures b;
  b.network = {3, "B", "B/", "B/"};
  b.directoryRead = true;
  // directoryRead is left at its default here, and that alone must bring the flag down to 0 and
  // keep this network out of every other family.
  NetworkFigures gone;
  gone.network = {4, "GONE", "GONE/", "GONE/"};
  const std::string labelsA = "network=\"A\\\"1\",number=\"0\"", labelsB = "network=\"B\",number=\"3\"";
  // Builds one family that is split by direction, as two header lines and four samples: local and
  // through for the first network, then 0 and 0 for the second. With 10 and 3 the first network's
  // samples end in 10 and 3.
  auto split = [&](const std::string& name, const std::string& type, const std::string& help, uint64_t aLocal,
                   uint64_t aThru) {
    return "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + "{" + labelsA +
           ",direction=\"local\"} " + std::to_string(aLocal) + "\n" + name + "{" + labelsA +
           ",direction=\"through\"} " + std::to_string(aThru) + "\n" + name + "{" + labelsB +
           ",direction=\"local\"} 0\n" + name + "{" + labelsB + ",direction=\"through\"} 0\n";
  };
  // The text is compared whole, so the order of families, the order of networks within a family
  // and the wording of each help line all count. The families of the busiest rows have to stay
  // last, because the shorter text below is cut from this one.
  const std::string expected =
      split("tarvelin_posts_total", "counter",
            "Posts the meter counted over every month on record, local (this system a destination) or through.", 10,
            3) +
      split("tarvelin_kbytes_total", "counter",
            "Kilobytes of the posts over every month on record, local or through, as the meter's reports give them "
            "(bytes added up, then rounded up to whole kilobytes).",
            20, 4) +
      split("tarvelin_today_posts", "gauge", "Posts counted today, local or through.", 1, 0) +
      split("tarvelin_today_kbytes", "gauge", "Kilobytes of the posts counted today, local or through.", 2, 0) +
      split("tarvelin_month_posts", "gauge", "Posts counted this month, local or through.", 5, 1) +
      split("tarvelin_month_kbytes", "gauge", "Kilobytes of the posts counted this month, local or through.", 6, 1) +
      "# HELP tarvelin_last_table_write_time_seconds When the newest statistics table of the network was last "
      "written, in seconds since 1970.\n# TYPE tarvelin_last_table_write_time_seconds gauge\n"
      "tarvelin_last_table_write_time_seconds{" + labelsA + "} 1772600767\n"
      "# HELP tarvelin_statistics_files Statistics tables and reports in the network's directory.\n"
      "# TYPE tarvelin_statistics_files gauge\n"
      "tarvelin_statistics_files{" + labelsA + "} 4\ntarvelin_statistics_files{" + labelsB + "} 0\n"
      "# HELP tarvelin_directory_readable 1 when the network's directory could be read, 0 when it is missing or "
      "cannot be listed.\n# TYPE tarvelin_directory_readable gauge\n"
      "tarvelin_directory_readable{" + labelsA + "} 1\ntarvelin_directory_readable{" + labelsB + "} 1\n"
      "tarvelin_directory_readable{network=\"GONE\",number=\"4\"} 0\n"
      "# HELP tarvelin_system_posts_total Posts of one of the network's busiest systems over every month on "
      "record, local or through.\n# TYPE tarvelin_system_posts_total counter\n"
      "tarvelin_system_posts_total{" + labelsA + ",system=\"12\",direction=\"local\"} 7\n"
      "tarvelin_system_posts_total{" + labelsA + ",system=\"12\",direction=\"through\"} 2\n"
      "# HELP tarvelin_system_kbytes_total Kilobytes of one of the network's busiest systems over every month on "
      "record, local or through.\n# TYPE tarvelin_system_kbytes_total counter\n"
      "tarvelin_system_kbytes_total{" + labelsA + ",system=\"12\",direction=\"local\"} 8\n"
      "tarvelin_system_kbytes_total{" + labelsA + ",system=\"12\",direction=\"through\"} 3\n"
      "# HELP tarvelin_sub_type_posts_total Posts of one of the network's busiest sub-types over every month on "
      "record.\n# TYPE tarvelin_sub_type_posts_total counter\n"
      "tarvelin_sub_type_posts_total{" + labelsA + ",sub_type=\"GENERAL\"} 9\n";
  EXPECT_EQ(metricsText({a, b, gone}), expected);
  // Without the busiest rows the families of systems and sub-types are left
  // out, help and type lines too.
  a.systems.clear();
  // Only the first network ever had busiest rows, so emptying its two lists leaves no network with
  // a sample for those families.
  a.subTypes.clear();
  std::string plain = metricsText({a, b, gone});
  EXPECT_EQ(plain, expected.substr(0, expected.find("# HELP tarvelin_system_posts_total")));
}

// The number leads, so two names that clean up to the same text still get different pages. Each
// unwanted byte turns into one underscore: the slash and two dots ending the second name give
// three, and 0x84 gives one, not the two its UTF-8 form would. An empty name drops the dash as
// well.
TEST(Metrics, PageNames) {
  EXPECT_EQ(networkPageName({0, "DemoNet", "", ""}), "0-DemoNet.html");
  EXPECT_EQ(networkPageName({12, "Q\"uo\\te/..", "", ""}), "12-Q_uo_te___.html");
  EXPECT_EQ(networkPageName({3, "K\x84YT", "", ""}), "3-K_YT.html");
  EXPECT_EQ(networkPageName({7, "", "", ""}), "7.html");
}

// The host's networks: each record's directory taken from the main
// directory and looked up on disk, records without a directory left out.
TEST(HostNetworks, FromTheHostsOwnFiles) {
  TempHost host;
  host.standardLayout();
  // The second record has no directory and is left out, yet it still uses up its number: the third
  // record is found as number 2, not 1.
  host.writeNetworks("DATA/", {{"TESTNET", "net/", 1}, {"UNUSED", "", 1}, {"ELSEWHERE", "/srv/other/", 2}});
  platform::PosixPlatform os;
  Problems problems;
  HostNetworks found = hostNetworks(os, host.path(""), problems);
  ASSERT_TRUE(found.read);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(found.networks.size(), 2u);
  EXPECT_EQ(found.networks[0].number, 0);
  EXPECT_EQ(found.networks[0].name, "TESTNET");
  // The spelling is kept as the record has it, while the directory takes the letter case found on
  // disk, so net/ leads to NET/.
  EXPECT_EQ(found.networks[0].spelled, "net/");
  EXPECT_EQ(found.networks[0].directory, host.path("NET/"));
  EXPECT_EQ(found.networks[1].number, 2);
  // A directory that is already absolute is not joined to the main directory.
  EXPECT_EQ(found.networks[1].directory, "/srv/other/");
  // The main directory without its separator names the same host.
  Problems again;
  EXPECT_EQ(hostNetworks(os, host.path("").substr(0, host.path("").size() - 1), again).networks.size(), 2u);

  // The files are taken away one after the other, each step with a Problems of its own so that an
  // earlier failure cannot pass for a later one.
  host.remove("DATA/NETWORKS.DAT");
  Problems noTable;
  EXPECT_FALSE(hostNetworks(os, host.path(""), noTable).read);
  EXPECT_EQ(noTable.worst(), kExitUnreadable);
  host.remove("CONFIG.DAT");
  Problems noConfig;
  EXPECT_FALSE(hostNetworks(os, host.path(""), noConfig).read);
  // Both files are gone by now, but only one problem is told: without CONFIG.DAT the search ends
  // before the networks table is missed.
  ASSERT_EQ(noConfig.items().size(), 1u);
  EXPECT_NE(noConfig.items()[0].message.find("no CONFIG.DAT"), std::string::npos);
}

struct Ran {
  int code;
  std::string out, err;
};

// Runs the command in this process with its two outputs caught in strings, so a test can check the
// exit code, the output and the messages apart.
Ran stats(const std::vector<std::string>& args) {
  platform::PosixPlatform os;
  std::ostringstream out, err;
  int code = runStats(os, args, out, err);
  return {code, out.str(), err.str()};
}

TEST(Metrics, CommandLines) {
  // Each line breaks one rule of usage, such as several pages sent to standard output, two hosts
  // at once, or a count that is zero or no number. Every line needs at least two words, because
  // the failure message below reads args[1].
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"html", "--all"},
           {"html", "--all", "-o", "-"},
           {"html", "--all", "A", "B", "-o", "OUT"},
           {"metrics", "A", "B"},
           {"metrics", "--top-systems", "0"},
           {"metrics", "--top-sub-types", "many"},
           {"metrics", "--all"},
       }) {
    Ran r = stats(args);
    EXPECT_EQ(r.code, kExitUsage) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("Try 'tarvelin-stats --help'."), std::string::npos);
  }
  TempHost host;
  host.standardLayout();
  // System 1 has 3 local posts of 2048 bytes, which is the 2 kilobytes looked for below, and 1
  // through post of 1024 bytes. The file name carries only month and day, so the runs pass --date
  // to make the 5th of March today.
  host.write("NET/COND0305.DAT", systemTable({{1, 3, 2048, 1, 1024}}));
  // The metrics into a file, written beside it and renamed over it.
  Ran toFile = stats({"metrics", host.path(""), "--date", "2025-03-05", "-o", host.path("../tarvelin.prom")});
  EXPECT_EQ(toFile.code, kExitOk) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_FALSE(host.exists("../tarvelin.prom.tmp"));
  Ran toOut = stats({"metrics", host.path(""), "--date", "2025-03-05"});
  // Nothing in the host changes between the two runs, so file and standard output must match byte
  // for byte, the table's write time included.
  EXPECT_EQ(toOut.out, host.read("../tarvelin.prom"));
  EXPECT_NE(toOut.out.find("tarvelin_today_kbytes{network=\"TESTNET\",number=\"0\",direction=\"local\"} 2\n"),
            std::string::npos);
  // The missing directories on the way to the file are not created; the run ends with the code for
  // output that cannot be written.
  Ran cannot = stats({"metrics", host.path(""), "-o", host.path("no/such/dir/tarvelin.prom")});
  EXPECT_EQ(cannot.code, kExitCannotWrite);
  // Not a host: no output, and why.
  Ran notHost = stats({"metrics", host.path("NET")});
  EXPECT_EQ(notHost.code, kExitUnreadable);
  EXPECT_EQ(notHost.out, "");
  EXPECT_NE(notHost.err.find("no CONFIG.DAT"), std::string::npos);
  // The pages need a directory that is there.
  Ran noDirectory = stats({"html", "--all", host.path(""), "-o", host.path("../no-such-dir")});
  // The host itself can be read, so the exit code has to blame the output and not the input.
  EXPECT_EQ(noDirectory.code, kExitCannotWrite);
}

}  // namespace
}  // namespace tarvelin::viewer
