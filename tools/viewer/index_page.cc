/*
 * Writes a page for each network of a host that has figures, and an index page that leads to them.
 * writeHostPages gathers one network's traffic at a time, writes its page and keeps an IndexEntry;
 * indexPageHtml then turns the entries into HTML through section, figureCards and dailyChart,
 * which build strings and touch no file. The entry carries the outcome between the two halves: an
 * empty page means no link, empty days mean no chart, and status says why a page is absent.
 */
#include "viewer/index_page.h"

#include <algorithm>

#include "common/format.h"
#include "common/months.h"
#include "platform/names.h"
#include "viewer/output_file.h"
#include "viewer/text_escape.h"
#include "viewer/traffic_page.h"

namespace tarvelin::viewer {

namespace {

std::string dayText(int year, int month, int day) { return format("%04d-%02d-%02d", year, month, day); }

// The two decimals guarantee a point, so the loop stops there and cannot eat the zeros of a whole
// number: 10 goes from "10.00" to "10." to "10%", and 5.5 becomes "5.5%".
std::string pct(double v) {
  std::string s = format("%.2f", v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + "%";
}

// The network's posts per day as columns, local at the bottom and through
// above it, in percentages of the chart's width so that it fits any screen.
// It carries no text of its own: the note under it names the days and the
// busiest one, in the page's own type.
std::string dailyChart(const IndexEntry& e) {
  // The entry must have at least one day, since the note takes the first and last; section sees to
  // that. Of the 64 units of height the top 4 stay free, which leaves 60 for the tallest column.
  const double height = 64, top = 4;
  uint64_t max = 0;
  size_t busiest = 0;
  for (size_t i = 0; i < e.days.size(); ++i) {
    uint64_t all = e.days[i].local + e.days[i].thru;
    // Strictly greater, so the earliest of equally busy days is named. If no day has posts, max
    // stays 0 and the first day stands as the busiest.
    if (all > max) {
      max = all;
      busiest = i;
    }
  }
  const std::string name = e.figures.network.name.empty() ? "the network" : htmlText(e.figures.network.name);
  std::string svg = format("<svg id=\"chart-net-%d\" class=\"chart spark\" width=\"100%%\" height=\"%.0f\" role=\"img\" "
                           "aria-label=\"Posts per day of ",
                           e.figures.network.number, height) +
                    name + "\"><title>Posts per day of " + name + "</title>\n";
  const double plot = height - top;
  // A few days kept take a few columns of the width that two weeks would
  // take, the latest day at the right.
  const size_t slots = std::max<size_t>(e.days.size(), 14);
  const double slot = 100.0 / static_cast<double>(slots);
  const double width = slot * 0.8;
  for (size_t i = 0; i < e.days.size(); ++i) {
    const DayBar& d = e.days[i];
    // slots is never less than the number of days, so the subtraction cannot wrap. With 3 days in
    // 14 slots the first lands in slot 11: 11 times 7.143 plus half the gap of 1.429 gives 79.29%,
    // and the last day fills slot 13.
    double x = slot * static_cast<double>(slots - e.days.size() + i) + (slot - width) / 2;
    // The test of max avoids a division by zero when no day has posts. With a busiest day of 200
    // posts, one of 50 local and 150 through gets heights of 15 and 45.
    double hLocal = max ? static_cast<double>(d.local) / static_cast<double>(max) * plot : 0;
    double hThru = max ? static_cast<double>(d.thru) / static_cast<double>(max) * plot : 0;
    svg += "<g class=\"column\"><title>" + dayText(d.year, d.month, d.day) + ": " + groupDigits(d.local) +
           " local, " + groupDigits(d.thru) + " through posts</title>";
    // SVG counts y downwards from the top, so a bar starts at the height less its own length: for
    // local 15 and through 45, at 49 and, stacked on it, at 4.
    svg += format("<rect class=\"bar local\" x=\"%s\" y=\"%.1f\" width=\"%s\" height=\"%.1f\"/>", pct(x).c_str(),
                  height - hLocal, pct(width).c_str(), hLocal);
    svg += format("<rect class=\"bar thru\" x=\"%s\" y=\"%.1f\" width=\"%s\" height=\"%.1f\"/></g>\n", pct(x).c_str(),
                  height - hLocal - hThru, pct(width).c_str(), hThru);
  }
  // Half a unit above the lower edge, so that a line one unit thick is not cut off there.
  svg += format("<line class=\"axis\" x1=\"0\" y1=\"%.1f\" x2=\"100%%\" y2=\"%.1f\"/>\n</svg>\n", height - 0.5,
                height - 0.5);
  const DayBar& first = e.days.front();
  const DayBar& last = e.days.back();
  const DayBar& peak = e.days[busiest];
  svg += format("<p class=\"note\">Posts per day, %zu day%s kept: ", e.days.size(), e.days.size() == 1 ? "" : "s") +
         dayText(first.year, first.month, first.day) +
         (e.days.size() > 1 ? " to " + dayText(last.year, last.month, last.day) : std::string()) + "; the most, " +
         groupDigits(max) + " posts, on " + dayText(peak.year, peak.month, peak.day) + ".</p>\n";
  return svg;
}

// Puts both texts in unescaped, so a caller must pass finished HTML; the calls here pass grouped
// digits and fixed words.
std::string card(const std::string& value, const std::string& key) {
  return "<div class=\"card\"><div class=\"v\">" + value + "</div><div class=\"k\">" + key + "</div></div>";
}

std::string figureCards(const SystemTotals& overall, const SystemTotals& today, const SystemTotals& month) {
  std::string html = "<div class=\"cards small\">";
  html += card(groupDigits(overall.totalPosts()), "posts on record");
  html += card(groupDigits(overall.localPosts), "local");
  html += card(groupDigits(overall.thruPosts), "through");
  html += card(groupDigits(overall.totalKBytes), "KBytes");
  html += card(groupDigits(today.totalPosts()), "posts today");
  html += card(groupDigits(month.totalPosts()), "this month");
  return html + "</div>\n";
}

// Has three outcomes: without figures just the status; with figures and a page the cards, the
// chart and links; with figures but no page the same cards and chart, then the status in place of
// the link.
std::string section(const IndexEntry& e) {
  const HostNetwork& n = e.figures.network;
  const std::string name = n.name.empty() ? std::string("(no name)") : htmlText(n.name);
  std::string html = format("<section class=\"net\" id=\"net-%d\">\n<h2>", n.number);
  // The page is a bare file name, which works as a link because the index is written into the same
  // directory.
  html += e.page.empty() ? name : "<a href=\"" + htmlEscape(e.page) + "\">" + name + "</a>";
  html += "</h2>\n<p class=\"sub\">" + format("Network %d, directory ", n.number) + htmlText(n.spelled) + "</p>\n";
  if (!e.figures.anyFigures) {
    html += "<p class=\"empty\">" + htmlEscape(e.status) + ".</p>\n</section>\n";
    return html;
  }
  html += figureCards(e.figures.overall, e.figures.today, e.figures.month);
  // A network can have figures and yet no day with system tables, and dailyChart cannot take an
  // empty list.
  if (e.days.empty()) {
    html += "<p class=\"empty\">No daily system tables or reports.</p>\n";
  } else {
    html += dailyChart(e);
  }
  if (!e.page.empty())
    html += "<p class=\"more\"><a href=\"" + htmlEscape(e.page) + "\">Every chart and figure of " + name + "</a></p>\n";
  else
    html += "<p class=\"empty\">" + htmlEscape(e.status) + ".</p>\n";
  return html + "</section>\n";
}

// Added after the shared style sheet, so at equal weight these rules win. The minmax(0, 1fr)
// columns may shrink below the width of their content, which keeps long figures from widening the
// page on a small screen.
const char* const kIndexStyle = R"(
a { color: var(--local); }
.cards.small .card { min-width: 96px; flex: 1 1 96px; padding: 6px 10px; }
section.net .cards.small { display: grid; grid-template-columns: repeat(3, minmax(0, 1fr)); }
section.net .cards.small .card { min-width: 0; }
.cards.small .card .v { font-size: 17px; }
.nets { display: grid; grid-template-columns: minmax(0, 1fr); gap: 0 28px; }
@media (min-width: 1000px) { .nets { grid-template-columns: minmax(0, 1fr) minmax(0, 1fr); } }
section.net { min-width: 0; }
svg.spark { margin-top: 8px; }
p.more { margin: 4px 0 0; }
)";

}  // namespace

// The number in front keeps the names apart when replacement makes them alike: "A B" as network 0
// and "A/B" as network 1 give "0-A_B.html" and "1-A_B.html". Bytes beyond ASCII become underscores
// too, and a network 2 without a name gives "2.html".
std::string networkPageName(const HostNetwork& network) {
  std::string safe;
  for (char c : network.name) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    safe += keep ? c : '_';
  }
  return std::to_string(network.number) + (safe.empty() ? "" : "-" + safe) + ".html";
}

std::string indexPageHtml(const std::vector<IndexEntry>& entries, const IndexOptions& options) {
  const std::string title = options.title.empty() ? std::string("Traffic of every network") : options.title;
  const platform::DateTime& ref = options.reference;
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                     "<title>" + htmlEscape(title) + "</title>\n<style>" + pageStyleSheet() + kIndexStyle +
                     "</style>\n</head>\n<body>\n<h1>" + htmlEscape(title) + "</h1>\n";
  const std::string host = options.mainDirectory.empty() ? std::string("the current directory") : options.mainDirectory;
  html += "<p class=\"sub\">The networks of the host in " + htmlEscape(host) +
          format(", figures as of %04d-%02d-%02d: %zu network%s.", ref.year, ref.month, ref.day, entries.size(),
                 entries.size() == 1 ? "" : "s") +
          "</p>\n";
  SystemTotals overall, today, month;
  for (const IndexEntry& e : entries) {
    overall.add(e.figures.overall);
    today.add(e.figures.today);
    month.add(e.figures.month);
  }
  // With a single network the sums would repeat the cards of its own section.
  if (entries.size() > 1) {
    html += "<h2>All networks</h2>\n" + figureCards(overall, today, month);
  }
  html += "<p class=\"legend\"><span class=\"key local\"></span>local <span class=\"key thru\"></span>through</p>\n";
  html += "<div class=\"nets\">\n";
  for (const IndexEntry& e : entries) html += section(e);
  html += "</div>\n<p class=\"note\">Made by tarvelin-stats from the tables and reports that the meter keeps.</p>\n"
          "</body>\n</html>\n";
  return html;
}

// A network that fails does not stop the rest: it keeps its entry with a status, and the index is
// still written. Only a host whose network list cannot be read ends without an index, its reason
// already in the problems.
void writeHostPages(platform::Platform& os, const std::string& mainDirectory, const std::string& outDirectory,
                    const platform::DateTime& reference, const std::string& title, Problems& problems) {
  HostNetworks host = hostNetworks(os, mainDirectory, problems);
  if (!host.read) return;
  std::string out = outDirectory;
  if (!out.empty() && !platform::isPathSeparator(out.back())) out += '/';
  std::vector<IndexEntry> entries;
  for (const HostNetwork& n : host.networks) {
    // One network at a time: its periods are summed and dropped, its page
    // written, and only its headline figures and its days' totals kept.
    NetworkTraffic traffic = gatherTraffic(os, n.directory, reference, problems, PeriodRows::Drop);
    IndexEntry e;
    e.figures = networkFigures(os, n, traffic);
    // This test comes first because a directory that could not be read has no figures either, and
    // would otherwise be reported as having no tables yet.
    if (!traffic.directoryRead) {
      e.status = "Its directory cannot be read: no page";
    } else if (!e.figures.anyFigures) {
      e.status = traffic.files.empty() ? "No traffic tables or reports yet: no page"
                                       : "None of its traffic tables or reports could be read: no page";
    } else {
      const std::string name = networkPageName(n);
      std::string why;
      // The page as `html DIR` makes it: with the host's names, the days
      // kept and the busiest rows' histories.
      PageOptions options;
      // Has to live until trafficPageHtml returns, since the options hold just a pointer to it.
      const PageHost pageHost = pageHostOf(os, traffic, options.busiest);
      options.host = &pageHost;
      // The page name is entered only after the file is in place, so the index does not link to a
      // page that failed to be written.
      if (replaceFile(os, out + name, trafficPageHtml(traffic, options), why)) {
        e.page = name;
      } else {
        problems.add(kExitCannotWrite, out + name + ": cannot write the page" + (why.empty() ? "" : ": " + why));
        e.status = "Its page could not be written";
      }
      // Walks back from the latest day and counts those with system tables, so a gap uses up none
      // of the chart's days. Were the limit 2, with tables on days 0, 1 and 3 of four, first would
      // stop at 1, and the loop below would keep days 1 and 3, oldest first as the chart needs
      // them.
      size_t first = traffic.days.size();
      size_t kept = 0;
      while (first > 0 && kept < kIndexChartDays) {
        if (traffic.days[--first].haveSystems) ++kept;
      }
      for (size_t i = first; i < traffic.days.size(); ++i) {
        const Period& d = traffic.days[i];
        if (d.haveSystems) e.days.push_back({d.year, d.month, d.day, d.totals.localPosts, d.totals.thruPosts});
      }
    }
    entries.push_back(std::move(e));
  }
  IndexOptions options;
  options.title = title;
  options.mainDirectory = mainDirectory;
  options.reference = reference;
  std::string why;
  // Written last, when the fate of each page is known and the pages it links to are already there.
  if (!replaceFile(os, out + "index.html", indexPageHtml(entries, options), why))
    problems.add(kExitCannotWrite, out + "index.html: cannot write the page" + (why.empty() ? "" : ": " + why));
}

}  // namespace tarvelin::viewer
