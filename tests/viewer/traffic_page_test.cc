// The page: self-contained, the charts there, names escaped, empty states.
#include "viewer/traffic_page.h"

#include <gtest/gtest.h>

#include <cmath>

#include "viewer/viewer_fixture.h"

namespace tarvelin::viewer {
namespace {

// Counts matches that may overlap, since the search resumes one character after each hit: "aaa"
// holds "aa" twice.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The expectations below lean on these figures: five days, one month, two systems, three
// sub-types, and two files of which one has a problem. Changing a number here moves the counts,
// percentages and titles they look for.
NetworkTraffic sample() {
  NetworkTraffic t;
  t.directory = "/bbs/net/";
  t.reference.year = 2025;
  t.reference.month = 3;
  t.reference.day = 5;
  for (int d = 1; d <= 5; ++d) {
    Period p;
    p.year = 2025;
    p.month = 3;
    p.day = d;
    p.haveSystems = true;
    // The order is local posts, local KB, through posts, through KB, total KB. Day 5 thus has 50
    // local and 100 through posts and 12 KB.
    p.totals = {static_cast<uint64_t>(10 * d), 5, static_cast<uint64_t>(20 * d), 7, 12, false};
    p.sources = {"COND030" + std::to_string(d) + ".LOG"};
    t.days.push_back(p);
  }
  Period m;
  m.year = 2025;
  m.month = 2;
  m.haveSystems = true;
  m.totals = {1000, 10, 3000, 30, 40, false};
  t.months.push_back(m);
  SystemRow a, b;
  // The cast assigns just the SystemTotals part of the row, so the system number has to be set by
  // itself.
  static_cast<SystemTotals&>(a) = {500, 5, 1500, 15, 20, false};
  a.system = 12;
  static_cast<SystemTotals&>(b) = {10, 1, 0, 0, 1, false};
  b.system = 7;
  t.systems = {a, b};
  t.subTypes = {{"<b>&", 70, 1}, {"", 3, 2}, {"GENERAL", 1, 1}};
  t.overall = m.totals;
  t.files = {{"COND0301.LOG", "day 2025-03-01, systems", false}, {"COND0226.LOG", "left out: <bad>", true}};
  return t;
}

TEST(TrafficPage, SelfContained) {
  std::string html = trafficPageHtml(sample(), {});
  // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
  // test.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(count(html, "<script"), 0u);
  // The bare letters catch any web address, even a namespace in an SVG tag; SVG placed inside HTML
  // needs none.
  EXPECT_EQ(count(html, "http"), 0u);
  EXPECT_EQ(count(html, "src="), 0u);
  EXPECT_EQ(count(html, "href"), 0u);
  EXPECT_EQ(count(html, "url("), 0u);
  EXPECT_EQ(count(html, "@import"), 0u);
}

TEST(TrafficPage, TheCharts) {
  std::string html = trafficPageHtml(sample(), {});
  // The closing quote in the search keeps "chart-daily" from also matching "chart-daily-kbytes".
  for (const char* id :
       {"chart-daily", "chart-daily-kbytes", "chart-monthly", "chart-share", "chart-systems", "chart-subtypes"})
    EXPECT_EQ(count(html, std::string("<svg id=\"") + id + "\""), 1u) << id;
  // Five days and one month, each a local and a through bar; two systems;
  // five days of kilobytes, one bar each.
  EXPECT_EQ(count(html, "<g class=\"column\">"), 6u + 5u);
  EXPECT_EQ(count(html, "class=\"bar kbytes\""), 5u);
  // Two systems and three sub-types, one row each.
  EXPECT_EQ(count(html, "<g class=\"row\">"), 5u);
  EXPECT_EQ(count(html, "class=\"bar subtype\""), 3u);
  EXPECT_NE(html.find("<title>2025-03-05: 50 local, 100 through posts; 12 KB</title>"), std::string::npos);
  EXPECT_NE(html.find(">Mar 05</text>"), std::string::npos);
  EXPECT_NE(html.find(">Feb 2025</text>"), std::string::npos);
  // The shares come from the overall totals: 1000 of 4000 posts are local.
  EXPECT_NE(html.find("local 1,000 (25%)"), std::string::npos);
  EXPECT_NE(html.find("through 3,000 (75%)"), std::string::npos);
  // With no network name set, the last part of the directory "/bbs/net/" stands in for it.
  EXPECT_NE(html.find("<h1>Traffic of net</h1>"), std::string::npos);
}

// The kilobytes shown are the meter's total, converted from the summed
// bytes, not the rounded local and through figures added up.
TEST(TrafficPage, KilobytesAreTheMetersTotals) {
  NetworkTraffic t = sample();
  // Local 61 and through 37 would add up to 98, while the total given is 97, so a page that added
  // the rounded figures would show itself.
  t.days.back().totals = {33, 61, 14, 37, 97, false};
  t.overall = t.days.back().totals;
  std::string html = trafficPageHtml(t, {});
  EXPECT_NE(html.find("<title>2025-03-05: 33 local, 14 through posts; 97 KB</title>"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"v\">97</div><div class=\"k\">KBytes</div>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"n\">47</td><td class=\"n\">97</td>"), std::string::npos);
  EXPECT_NE(html.find("; 97 KB in all"), std::string::npos);
  // Looks for the wrong sum as the whole text of an element, so a 98 inside some longer number
  // does no harm.
  EXPECT_EQ(count(html, ">98<"), 0u);
}

TEST(TrafficPage, TheNetworksNameAndTheFilesFolded) {
  NetworkTraffic t = sample();
  t.network = "DemoNet";
  std::string html = trafficPageHtml(t, {});
  EXPECT_NE(html.find("<title>Traffic of DemoNet</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>Traffic of DemoNet</h1>"), std::string::npos);
  // The summary counts the files and those flagged as problems, and the list starts closed.
  EXPECT_NE(html.find("<details><summary>2 files, 1 with a problem</summary>\n<div class=\"scroll\"><table id=\"files\">"),
            std::string::npos);
  EXPECT_EQ(count(html, "<details open"), 0u);
  // Both schemes, chosen by the reader's setting; the charts keep their text
  // size (no viewBox scales them).
  EXPECT_EQ(count(html, "@media (prefers-color-scheme: dark)"), 1u);
  EXPECT_EQ(count(html, "viewBox"), 0u);
}

// Names are DOS text: code page 437, not Latin-1.
TEST(TrafficPage, SubTypeNamesInCodePage437) {
  NetworkTraffic t = sample();
  // In code page 437 0x84 is ä and 0x94 is ö; in Latin-1 both are control characters.
  t.subTypes = {{"K\x84YT\x94", 5, 1}};
  std::string html = trafficPageHtml(t, {});
  EXPECT_NE(html.find(">KäYTö</text>"), std::string::npos);
}

// WCAG 2 contrast of every text colour on its background, in both schemes.
double luminance(const char* hex) {
  // Skips the '#' and reads the rest as one number, so the colour must have six digits: "#fff"
  // would be taken for 000fff.
  unsigned rgb = static_cast<unsigned>(std::stoul(std::string(hex + 1), nullptr, 16));
  double c[3];
  for (int i = 0; i < 3; ++i) {
    double v = static_cast<double>((rgb >> (16 - 8 * i)) & 0xFF) / 255.0;
    // Undoes the sRGB curve, because luminance is a weighted sum of linear light. The weights
    // below add up to 1, so white gives 1 and black 0.
    c[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

double contrast(const char* a, const char* b) {
  double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. White on black
  // gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(TrafficPage, EveryTextHasContrast) {
  EXPECT_NEAR(contrast("#ffffff", "#e8912d"), 2.47, 0.01);  // the white on orange this page gave up
  EXPECT_NEAR(contrast("#000000", "#ffffff"), 21.0, 1e-9);
  for (bool dark : {false, true}) {
    const ColourScheme& scheme = pageScheme(dark);
    std::vector<TextColours> pairs = pageTextColours(scheme);
    // Without a least number of pairs, an empty list would pass the loops below unnoticed.
    ASSERT_GE(pairs.size(), 6u);
    for (const auto& p : pairs) EXPECT_GE(contrast(p.text, p.background), 4.5) << p.what << (dark ? " (dark)" : "");
    // And every colour is the page's own.
    std::string html = trafficPageHtml(sample(), {});
    // The same page is searched for the light and the dark colours, so both schemes have to be in
    // its one style sheet.
    for (const auto& p : pairs) {
      EXPECT_NE(html.find(p.text), std::string::npos) << p.what;
      EXPECT_NE(html.find(p.background), std::string::npos) << p.what;
    }
  }
}

TEST(TrafficPage, NamesAreEscaped) {
  std::string html = trafficPageHtml(sample(), {"Mine & <yours>", 10});
  EXPECT_NE(html.find("<h1>Mine &amp; &lt;yours&gt;</h1>"), std::string::npos);
  EXPECT_NE(html.find(">&lt;b&gt;&amp;</text>"), std::string::npos);
  // A sub-type without a name gets a visible label instead of a blank one.
  EXPECT_NE(html.find(">(empty)</text>"), std::string::npos);
  EXPECT_NE(html.find("<tr class=\"problem\"><td>COND0226.LOG</td><td>left out: &lt;bad&gt;</td></tr>"),
            std::string::npos);
  EXPECT_EQ(count(html, "<b>"), 0u);
}

TEST(TrafficPage, BusiestRowsAreLimited) {
  NetworkTraffic t = sample();
  std::string html = trafficPageHtml(t, {"", 1});
  // The limit holds for each chart by itself: one system and one sub-type make two rows.
  EXPECT_EQ(count(html, "<g class=\"row\">"), 2u);
}

TEST(TrafficPage, EmptyNetwork) {
  NetworkTraffic t;
  t.directory = "NET/";
  std::string html = trafficPageHtml(t, {});
  EXPECT_NE(html.find("No daily system tables or reports in this directory."), std::string::npos);
  EXPECT_NE(html.find("No monthly system tables or reports in this directory."), std::string::npos);
  EXPECT_NE(html.find("No statistics files"), std::string::npos);
  // The share chart is drawn even without traffic and says "none", where a share of zero posts
  // could not be worked out.
  EXPECT_EQ(count(html, "<svg id=\"chart-share\""), 1u);
  EXPECT_NE(html.find(">none</text>"), std::string::npos);
}

TEST(TrafficPage, HugeCounts) {
  NetworkTraffic t = sample();
  // A quarter of the range each lets local and through posts add up without wrapping.
  t.days[0].totals = {UINT64_MAX / 4, 0, UINT64_MAX / 4, 0, UINT64_MAX / 4, false};
  std::string html = trafficPageHtml(t, {});
  // The search is for bare letters, so page wording that contains them would fail here too.
  EXPECT_EQ(count(html, "nan"), 0u);
  EXPECT_EQ(count(html, "inf"), 0u);
}

TEST(Axis, NiceSteps) {
  // An empty chart still gets a top of 1, so scaling by it never divides by zero.
  EXPECT_EQ(niceAxis(0).top, 1);
  EXPECT_EQ(niceAxis(1).top, 1);
  EXPECT_EQ(niceAxis(7).step, 2);
  EXPECT_EQ(niceAxis(7).top, 8);
  EXPECT_EQ(niceAxis(240).step, 50);
  EXPECT_EQ(niceAxis(240).top, 250);
  // A maximum that falls on a step is itself the top; one more, 5001, takes the axis up to 6000.
  EXPECT_EQ(niceAxis(5000).top, 5000);
  EXPECT_EQ(niceAxis(5001).top, 6000);
  for (double m : {3.0, 17.0, 99.0, 1234.0, 1e9, 1.8e19}) {
    Axis a = niceAxis(m);
    EXPECT_GE(a.top, m);
    // At most five steps, with a little room for rounding in the division.
    EXPECT_LE(a.top / a.step, 5.0 + 1e-9) << m;
  }
  EXPECT_EQ(groupDigits(0), "0");
  EXPECT_EQ(groupDigits(999), "999");
  EXPECT_EQ(groupDigits(1000), "1,000");
  EXPECT_EQ(groupDigits(18446744073709551615ull), "18,446,744,073,709,551,615");
}

}  // namespace
}  // namespace tarvelin::viewer
