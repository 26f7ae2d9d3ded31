#include "viewer/traffic_page.h"

#include <algorithm>
#include <cmath>

#include "common/format.h"
#include "common/months.h"
#include "common/path.h"
#include "platform/names.h"
#include "stats/reports.h"
#include "viewer/text_escape.h"

namespace tarvelin::viewer {

namespace {

const char* monthName(int month) { return monthAbbreviation(month, "?"); }

std::string dayLabel(const Period& p) { return format("%s %02d", monthName(p.month), p.day); }
std::string dayTitle(const Period& p) { return format("%04d-%02d-%02d", p.year, p.month, p.day); }
std::string monthLabel(const Period& p) { return format("%s %04d", monthName(p.month), p.year); }

// 12.0 is written as 12 and 57.14 as 57.1, which keeps the markup short.
std::string num(double v) {
  // Coordinates with one decimal are plenty on a 1000-unit wide chart.
  std::string s = format("%.1f", v);
  if (s.size() > 2 && s.substr(s.size() - 2) == ".0") s.resize(s.size() - 2);
  return s;
}

// A whole of 0 gives 0% instead of a division by zero. Each share is rounded by itself, so three
// equal sub-types show 33% each and not 100% together.
std::string percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return "0%";
  return format("%.0f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

// A value-axis figure short enough for the narrowest chart: in full on an
// axis that ends below 10,000, else as 5k, 10k, 250k, 1.5M, ...
std::string tickText(uint64_t v, bool compact) {
  if (!compact || v < 1000) return groupDigits(v);
  const char* units[] = {"k", "M", "G", "T", "P", "E"};
  double x = static_cast<double>(v);
  // Values below 1000 have returned already, so the loop runs at least once and the index is 0 or
  // more when the unit is read. The limit of 5 keeps it inside the six units; the largest 64-bit
  // value ends as about 18 E.
  int u = -1;
  while (x >= 1000 && u < 5) {
    x /= 1000;
    ++u;
  }
  // 1500 gives 1.5k, 5000 gives 5k and 250000 gives 250k. Dropping the decimal from 10 up loses
  // nothing on an axis from niceAxis: with at most five steps, a tick of 10 units or more has a
  // step of at least 2 whole units.
  std::string t = x < 10 ? format("%.1f", x) : format("%.0f", x);
  if (t.size() > 2 && t.substr(t.size() - 2) == ".0") t.resize(t.size() - 2);
  return t + units[u];
}

std::string pct(double v) { return num(v) + "%"; }

// Label and title are plain UTF-8 here; columnChart escapes them, so escaping them earlier would
// show the escapes on the page.
struct StackedBar {
  std::string label;  // under the bar
  std::string title;  // the tooltip
  uint64_t local = 0;
  uint64_t thru = 0;  // 0 and unused for a one-colour chart
};

// Bars per period, the local part at the bottom (or one colour, `single`).
// The chart has no viewBox: its horizontal places are percentages of its
// width and its heights are pixels, so its text keeps its size on any
// screen instead of shrinking with the chart.
std::string columnChart(const std::string& id, const std::string& caption, const std::string& unit,
                        const std::vector<StackedBar>& bars, const char* single = nullptr) {
  // Of the 260 pixels, 22 at the top go to the unit and 30 at the bottom to the labels, which
  // leaves 208 for the bars. Across, 13 percent for the tick figures and 7 on the right leave 80.
  const double height = 260, top = 22, bottom = 30;
  const double left = 13, right = 7;  // percent
  const double plotW = 100 - left - right, plotH = height - top - bottom;
  uint64_t max = 0;
  for (const auto& b : bars) max = std::max(max, b.local + b.thru);
  // niceAxis returns a top of at least 1 even when every bar is zero, so the divisions by the top
  // below are defined.
  Axis axis = niceAxis(static_cast<double>(max));

  std::string svg = format("<svg id=\"%s\" class=\"chart\" width=\"100%%\" height=\"%s\" role=\"img\" aria-label=\"%s\">\n",
                           id.c_str(), num(height).c_str(), htmlEscape(caption).c_str());
  svg += "<title>" + htmlEscape(caption) + "</title>\n";
  // The half step of slack keeps the top line when repeated adding lands slightly above the top. A
  // largest bar of 230 gives a step of 50 and a top of 250, hence six lines from 0 to 250.
  for (double v = 0; v <= axis.top + axis.step / 2; v += axis.step) {
    // SVG heights count downwards: 0 lies at 230, the top of the axis at 22, and 50 on an axis of
    // 250 at 188.4.
    double y = top + plotH - v / axis.top * plotH;
    svg += format("<line class=\"grid\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>", pct(left).c_str(),
                  num(y).c_str(), pct(100 - right).c_str(), num(y).c_str());
    // The 4 pixels lower the text's baseline so that the figure stands level with its line. All
    // ticks get the same compact setting, chosen by the axis top, so the style does not change
    // halfway up.
    svg += format("<text class=\"tick\" x=\"%s\" y=\"%s\" text-anchor=\"end\">%s</text>\n",
                  pct(left - 1.5).c_str(), num(y + 4).c_str(),
                  tickText(static_cast<uint64_t>(std::llround(v)), axis.top >= 10000).c_str());
  }
  svg += format("<text class=\"unit\" x=\"0\" y=\"12\">%s</text>\n", htmlEscape(unit).c_str());

  size_t n = bars.size();
  // The callers draw a chart only when there is a bar, so n is not 0 here. For 31 bars a slot is
  // about 2.6 percent wide and the bar takes 70 percent of it.
  double slot = plotW / static_cast<double>(n);
  double barW = slot * 0.7;
  // At most eight labels; a narrow screen shows every second of them when
  // there are more than four.
  size_t labelEvery = std::max<size_t>(1, (n + 7) / 8);
  // Counts the labels that will be drawn, rounded up. For 31 bars every fourth is labelled, which
  // makes 8, so those at 4, 12, 20 and 28 are marked for wide screens only.
  bool thin = (n + labelEvery - 1) / labelEvery > 4;
  double base = top + plotH;
  for (size_t i = 0; i < n; ++i) {
    const StackedBar& b = bars[i];
    // The last term is half the gap, which centres the bar in its slot.
    double x = left + slot * static_cast<double>(i) + (slot - barW) / 2;
    double hLocal = static_cast<double>(b.local) / axis.top * plotH;
    double hThru = static_cast<double>(b.thru) / axis.top * plotH;
    svg += "<g class=\"column\"><title>" + htmlEscape(b.title) + "</title>";
    // A rectangle is placed by its upper edge, so the bar's height is taken off the base line. A
    // count of 50 on an axis of 250 is 41.6 pixels high and starts at 188.4.
    svg += format("<rect class=\"bar %s\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\"/>", single ? single : "local",
                  pct(x).c_str(), num(base - hLocal).c_str(), pct(barW).c_str(), num(hLocal).c_str());
    if (!single) {
      // The through part stands on top of the local part. It is not drawn in a one-colour chart,
      // yet it would still count towards the axis, so it has to be 0 there.
      svg += format("<rect class=\"bar thru\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\"/>", pct(x).c_str(),
                    num(base - hLocal - hThru).c_str(), pct(barW).c_str(), num(hThru).c_str());
    }
    svg += "</g>\n";
    if (i % labelEvery == 0) {
      // The class is hidden by the 760 pixel rule in style(); the first label is at an even place
      // and so stays.
      bool wideOnly = thin && (i / labelEvery) % 2 == 1;
      svg += format("<text class=\"label%s\" x=\"%s\" y=\"%s\" text-anchor=\"middle\">%s</text>\n",
                    wideOnly ? " wide-only" : "", pct(x + barW / 2).c_str(), num(base + 18).c_str(),
                    htmlEscape(b.label).c_str());
    }
  }
  // Drawn after the bars so that the base line lies over their feet.
  svg += format("<line class=\"axis\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>\n", pct(left).c_str(), num(base).c_str(),
                pct(100 - right).c_str(), num(base).c_str());
  svg += "</svg>\n";
  return svg;
}

// The key of a two-colour chart, as text beside coloured squares.
std::string legend(const char* first, const char* firstName, const char* second, const char* secondName) {
  std::string out = "<p class=\"legend\"><span class=\"key ";
  out += first;
  out += "\"></span>";
  out += firstName;
  // With a null second class there is one entry, and its name, which may be null as well, is not
  // touched.
  if (second) {
    out += " <span class=\"key ";
    out += second;
    out += "\"></span>";
    out += secondName;
  }
  out += "</p>\n";
  return out;
}

// Both texts go into the markup as they are, so whoever fills a row must escape them first;
// StackedBar works the other way round.
struct RowBar {
  std::string label;  // escaped already
  std::string title;  // escaped already
  uint64_t local = 0;
  uint64_t thru = 0;  // 0 for a one-colour bar
};

// Busiest first, one row per key; widths in percent, as in columnChart.
std::string rowChart(const std::string& id, const std::string& caption, const std::vector<RowBar>& rows,
                     const char* kind, bool stacked) {
  // Labels take 22 percent and the longest bar 52, which leaves 26 percent for the figure to the
  // right of it.
  const double rowH = 26, labelW = 22, plotW = 52;
  const double height = rowH * static_cast<double>(rows.size()) + 4;
  // Starting at 1 avoids a division by zero when all rows are zero; their bars then have no width.
  uint64_t max = 1;
  for (const auto& r : rows) max = std::max(max, r.local + r.thru);

  std::string svg = format("<svg id=\"%s\" class=\"chart\" width=\"100%%\" height=\"%s\" role=\"img\" aria-label=\"%s\">\n",
                           id.c_str(), num(height).c_str(), htmlEscape(caption).c_str());
  svg += "<title>" + htmlEscape(caption) + "</title>\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const RowBar& r = rows[i];
    double y = rowH * static_cast<double>(i);
    // If the busiest row has 300 local and 100 through, its parts are 39 and 13 percent wide.
    double wLocal = static_cast<double>(r.local) / static_cast<double>(max) * plotW;
    double wThru = static_cast<double>(r.thru) / static_cast<double>(max) * plotW;
    svg += "<g class=\"row\"><title>" + r.title + "</title>";
    svg += format("<text class=\"label\" x=\"%s\" y=\"%s\" text-anchor=\"end\">%s</text>", pct(labelW - 2).c_str(),
                  num(y + 18).c_str(), r.label.c_str());
    svg += format("<rect class=\"bar %s\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\"/>", kind, pct(labelW).c_str(),
                  num(y + 4).c_str(), pct(wLocal).c_str(), num(rowH - 8).c_str());
    if (stacked) {
      svg += format("<rect class=\"bar thru\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\"/>",
                    pct(labelW + wLocal).c_str(), num(y + 4).c_str(), pct(wThru).c_str(), num(rowH - 8).c_str());
    }
    // The figure follows the end of the whole bar, at 75.5 percent for the longest one. The
    // through part counts here even when it is not drawn, so it must be 0 for a chart that is not
    // stacked.
    svg += format("<text class=\"value\" x=\"%s\" y=\"%s\">%s</text></g>\n", pct(labelW + wLocal + wThru + 1.5).c_str(),
                  num(y + 18).c_str(), groupDigits(r.local + r.thru).c_str());
  }
  svg += "</svg>\n";
  return svg;
}

// Two bars of 100 %: posts and kilobytes, local against through; the
// figures stand as text under the chart, where they have room on any screen.
std::string shareChart(const SystemTotals& t) {
  // Two rows of 40 pixels and a margin of 4 make the fixed height of 84 in the tag below; another
  // row or height needs that number changed too.
  const double labelW = 18, plotW = 80, rowH = 40;
  std::string svg =
      "<svg id=\"chart-share\" class=\"chart\" width=\"100%\" height=\"84\" role=\"img\" "
      "aria-label=\"Local against through traffic\">\n<title>Local against through traffic</title>\n";
  struct Line {
    const char* name;
    uint64_t local, thru;
    const char* unit;
  } lines[] = {{"Posts", t.localPosts, t.thruPosts, "posts"}, {"KBytes", t.localKBytes, t.thruKBytes, "KB"}};
  std::string figures = "<ul class=\"figures\">";
  for (int i = 0; i < 2; ++i) {
    const Line& l = lines[i];
    double y = 4 + rowH * i;
    uint64_t all = l.local + l.thru;
    // With 300 local and 100 through posts the parts are 60 and 20 of the 80 percent.
    double wLocal = all ? static_cast<double>(l.local) / static_cast<double>(all) * plotW : 0;
    // The through part is what remains of the width, so the two parts fill the bar whatever the
    // rounding in the division.
    double wThru = all ? plotW - wLocal : 0;
    svg += format("<text class=\"label\" x=\"%s\" y=\"%s\" text-anchor=\"end\">%s</text>", pct(labelW - 2).c_str(),
                  num(y + 21).c_str(), l.name);
    // With nothing to share out, a bar in the neutral colour says so, and the rest of the turn,
    // with its percentages, is skipped.
    if (all == 0) {
      svg += format("<rect class=\"empty-bar\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"32\"/>", pct(labelW).c_str(),
                    num(y).c_str(), pct(plotW).c_str());
      svg += format("<text class=\"inbar\" x=\"%s\" y=\"%s\">none</text>\n", pct(labelW + 2).c_str(),
                    num(y + 21).c_str());
      figures += std::string("<li>") + l.name + ": none</li>";
      continue;
    }
    svg += format("<g><title>%s %s local</title><rect class=\"bar local\" x=\"%s\" y=\"%s\" width=\"%s\" "
                  "height=\"32\"/></g>",
                  groupDigits(l.local).c_str(), l.unit, pct(labelW).c_str(), num(y).c_str(), pct(wLocal).c_str());
    svg += format("<g><title>%s %s through</title><rect class=\"bar thru\" x=\"%s\" y=\"%s\" width=\"%s\" "
                  "height=\"32\"/></g>\n",
                  groupDigits(l.thru).c_str(), l.unit, pct(labelW + wLocal).c_str(), num(y).c_str(),
                  pct(wThru).c_str());
    figures += format("<li>%s: <span class=\"key local\"></span>local %s (%s), <span class=\"key thru\"></span>"
                      "through %s (%s)",
                      l.name, groupDigits(l.local).c_str(), percent(l.local, all).c_str(), groupDigits(l.thru).c_str(),
                      percent(l.thru, all).c_str());
    // Only the kilobyte line ends with a total. It is the total carried by the figures themselves,
    // not the sum of the two numbers before it, from which it can differ by rounding.
    if (i == 1) figures += format("; %s KB in all", groupDigits(t.totalKBytes).c_str());
    figures += "</li>";
  }
  svg += "</svg>\n";
  return svg + figures + "</ul>\n";
}

std::string periodTable(const std::vector<Period>& periods, bool days, const TrafficSummary* summary = nullptr) {
  std::string out =
      "<div class=\"scroll\"><table><thead><tr><th>" + std::string(days ? "Day" : "Month") +
      "</th><th>Local posts</th><th class=\"wide\">Local KB</th><th>Through posts</th><th class=\"wide\">Through KB</th>"
      "<th>Total posts</th><th>Total KB</th><th class=\"wide\">Sub-types</th><th class=\"wide\">From</th></tr></thead><tbody>\n";
  for (auto it = periods.rbegin(); it != periods.rend(); ++it) {
    const Period& p = *it;
    const SystemTotals& t = p.totals;
    std::string sources;
    for (const auto& s : p.sources) sources += (sources.empty() ? "" : ", ") + htmlEscape(s);
    out += "<tr><td>" + (days ? dayTitle(p) : monthLabel(p)) + (p.pending ? " *" : "") +
           (summary ? partialMonthNote(*summary, p) : std::string()) + "</td>";
    if (p.haveSystems) {
      struct Cell {
        uint64_t v;
        bool wide;
      };
      for (Cell c : {Cell{t.localPosts, false}, Cell{t.localKBytes, true}, Cell{t.thruPosts, false},
                     Cell{t.thruKBytes, true}, Cell{t.totalPosts(), false}, Cell{t.totalKBytes, false}})
        out += std::string(c.wide ? "<td class=\"n wide\">" : "<td class=\"n\">") + groupDigits(c.v) + "</td>";
    } else {
      out += "<td class=\"n\" colspan=\"6\">no system figures</td>";
    }
    out += "<td class=\"n wide\">" + (p.haveSubTypes ? groupDigits(p.subTypeCount) : std::string("-")) + "</td>";
    out += "<td class=\"src wide\">" + sources + "</td></tr>\n";
  }
  out += "</tbody></table></div>\n";
  return out;
}

// The colours are given by position, so both lists must follow the field order of ColourScheme; a
// field added or moved there means changing both.
constexpr ColourScheme kLight = {"#ffffff", "#1f1f1f", "#595959", "#f6f7f9", "#fff1ee", "#ececec",
                                 "#cccccc", "#e3e3e3", "#888888", "#2f6fb5", "#e8912d", "#3a9d5d", "#7b52ab"};
constexpr ColourScheme kDark = {"#15171a", "#e8e8e8", "#adb3ba", "#1f2227", "#3b2522", "#2a2d32",
                                "#3d4248", "#30343a", "#80868e", "#5b9ae0", "#f0a04b", "#4fbf7a", "#b08ee6"};

// The names written here are the ones the rules in style() refer to with var(), so renaming one
// means changing both places.
std::string schemeVariables(const ColourScheme& c) {
  return format("--bg: %s; --text: %s; --muted: %s; --card: %s; --problem: %s; --empty: %s; --rule: %s; "
                "--grid: %s; --axis: %s; --local: %s; --thru: %s; --subtype: %s; --kbytes: %s;",
                c.background, c.text, c.muted, c.card, c.problem, c.emptyBar, c.rule, c.grid, c.axis, c.local,
                c.thru, c.subType, c.kbytes);
}

// Every text is at least 12 CSS pixels; the charts do not scale their text
// (see columnChart), so that holds on a phone as on a desktop.
std::string style() {
  return "\n:root { color-scheme: light dark; " + schemeVariables(kLight) +
         " }\n@media (prefers-color-scheme: dark) { :root { " + schemeVariables(kDark) + " } }\n" + R"(
* { box-sizing: border-box; }
body { font-family: "DejaVu Sans", Verdana, Arial, sans-serif; color: var(--text); background: var(--bg);
       margin: 0 auto; max-width: 1100px; padding: 12px 12px 32px; overflow-wrap: anywhere; font-size: 15px; }
h1 { font-size: 24px; margin: 8px 0 4px; }
h2 { font-size: 18px; margin: 26px 0 6px; border-bottom: 1px solid var(--rule); padding-bottom: 3px; }
h3 { font-size: 15px; margin: 10px 0 2px; }
p.sub { color: var(--muted); margin: 0 0 12px; }
.cards { display: flex; gap: 10px; flex-wrap: wrap; margin: 12px 0; }
.card { border: 1px solid var(--rule); background: var(--card); border-radius: 6px; padding: 8px 12px;
        min-width: 130px; flex: 1 1 130px; }
.card .v { font-size: 21px; font-weight: bold; }
.card .k { font-size: 13px; color: var(--muted); }
.pair { display: grid; grid-template-columns: minmax(0, 1fr); gap: 0 24px; }
@media (min-width: 1000px) { .pair { grid-template-columns: minmax(0, 1fr) minmax(0, 1fr); } }
svg.chart { display: block; overflow: hidden; }
svg text { font-family: inherit; font-size: 13px; fill: var(--text); }
svg .tick, svg .unit { font-size: 12px; fill: var(--muted); }
svg .grid { stroke: var(--grid); stroke-width: 1; }
svg .axis { stroke: var(--axis); stroke-width: 1; }
svg .inbar { fill: var(--text); }
svg .empty-bar { fill: var(--empty); }
.bar.local { fill: var(--local); }
.bar.thru { fill: var(--thru); }
.bar.subtype { fill: var(--subtype); }
.bar.kbytes { fill: var(--kbytes); }
@media (max-width: 760px) { svg .wide-only { display: none; } }
p.legend, ul.figures { font-size: 13px; margin: 4px 0; }
ul.figures { padding-left: 18px; }
.key { display: inline-block; width: 12px; height: 12px; margin: 0 4px 0 10px; vertical-align: -1px; }
p.legend .key:first-child { margin-left: 0; }
.key.local { background: var(--local); }
.key.thru { background: var(--thru); }
.key.subtype { background: var(--subtype); }
.key.kbytes { background: var(--kbytes); }
p.empty { color: var(--muted); font-style: italic; }
details { margin: 6px 0 0; }
summary { cursor: pointer; }
.scroll { max-width: 100%; overflow-x: auto; }
table { border-collapse: collapse; margin: 6px 0; font-size: 13px; }
th, td { border: 1px solid var(--rule); padding: 3px 6px; text-align: left; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
td.src { color: var(--muted); font-size: 12px; }
tr.problem td { background: var(--problem); }
@media (max-width: 600px) { .wide { display: none; } }
.note { font-size: 13px; color: var(--muted); }
)" + pagePartsStyle();
}

}  // namespace

// A comma goes before a digit when the digits left, itself included, are a multiple of three:
// 1234567 gets them with 6 and 3 left and becomes 1,234,567. The test for i keeps 123456 from
// starting with one.
std::string groupDigits(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

const ColourScheme& pageScheme(bool dark) { return dark ? kDark : kLight; }

// Pairs each text colour with the background it is used on in style(); a new pairing in the rules
// does not appear here by itself.
std::vector<TextColours> pageTextColours(const ColourScheme& c) {
  return {{"text on the page", c.text, c.background},   {"notes on the page", c.muted, c.background},
          {"text on a card", c.text, c.card},           {"notes on a card", c.muted, c.card},
          {"a damaged file's row", c.text, c.problem},  {"an empty bar's text", c.text, c.emptyBar}};
}

// Finds a step of 1, 2 or 5 times a power of ten that covers the maximum in at most five steps,
// and rounds the top up to a whole number of steps. For 230 the raw step is 46, the power 10 and
// the step 50, so the top is 250.
Axis niceAxis(double max) {
  // Written as a negation so that a value that is not a number is caught along with zero and
  // negative ones, before the logarithm.
  if (!(max > 0)) return {1, 1};
  double raw = max / 5;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  // The raw step lies between the power and ten times the power, so the last factor makes sure
  // that a step is found.
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * power;
    if (step >= raw) break;
  }
  // The figures are whole numbers, so ticks closer than 1 would repeat after rounding. A maximum
  // of 1 would give a step of 0.2; it is raised to 1 and the top is 1.
  step = std::max(step, 1.0);
  double top = std::ceil(max / step) * step;
  return {top, step};
}

std::string trafficPageHtml(const NetworkTraffic& t, const PageOptions& options) {
  std::string title = options.title;
  if (title.empty()) {
    std::string name = t.network;
    if (name.empty()) {
      std::string dir = t.directory;
      while (dir.size() > 1 && platform::isPathSeparator(dir.back())) dir.pop_back();
      name = tarvelin::baseName(dir);
    }
    title = "Traffic of " + (name.empty() || name == "." ? std::string("this network") : name);
  }
  const platform::DateTime& ref = t.reference;
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                     "<title>" + htmlEscape(title) + "</title>\n<style>" + style() + "</style>\n</head>\n<body>\n";
  html += "<h1>" + htmlEscape(title) + "</h1>\n";
  html += "<p class=\"sub\">Network directory " + htmlEscape(t.directory) +
          format(", figures as of %04d-%02d-%02d.", ref.year, ref.month, ref.day) + "</p>\n";
  const TrafficSummary summary = pageSummary(t, options.host);
  html += pageHeaderHtml(t, summary, options.host);

  const SystemTotals& o = t.overall;
  html += "<div class=\"cards\">";
  auto card = [&](const std::string& value, const std::string& key) {
    html += "<div class=\"card\"><div class=\"v\">" + value + "</div><div class=\"k\">" + key + "</div></div>";
  };
  uint64_t subTypePosts = 0;
  for (const auto& s : t.subTypes) subTypePosts += s.msgs;
  card(groupDigits(o.totalPosts()), "system charges on record");
  card(groupDigits(o.localPosts), "local charges");
  card(groupDigits(o.thruPosts), "through charges");
  card(groupDigits(subTypePosts), "sub-type posts on record");
  card(groupDigits(o.totalKBytes), "KBytes");
  card(groupDigits(t.days.size()), "days kept");
  card(groupDigits(t.months.size()), "months on record");
  html += "</div>\n" + postsBasisHtml();

  // Per day: posts and kilobytes side by side on a wide screen.
  html += "<h2>Traffic per day</h2>\n";
  std::vector<StackedBar> dayBars, dayKBytes;
  for (const auto& p : t.days) {
    if (!p.haveSystems) continue;
    std::string tip = format("%s%s: %s local, %s through posts; %s KB", dayTitle(p).c_str(),
                             p.pending ? " (not rolled up yet)" : "", groupDigits(p.totals.localPosts).c_str(),
                             groupDigits(p.totals.thruPosts).c_str(), groupDigits(p.totals.totalKBytes).c_str());
    dayBars.push_back({dayLabel(p), tip, p.totals.localPosts, p.totals.thruPosts});
    dayKBytes.push_back({dayLabel(p), tip, p.totals.totalKBytes, 0});
  }
  if (dayBars.empty()) {
    html += "<p class=\"empty\">No daily system tables or reports in this directory.</p>\n";
  } else {
    html += "<div class=\"pair\"><div><h3>Posts</h3>" + legend("local", "local", "thru", "through") +
            columnChart("chart-daily", "Posts per day, local and through", "posts", dayBars) +
            "</div><div><h3>Kilobytes</h3>" + legend("kbytes", "kilobytes, local and through together", nullptr, nullptr) +
            columnChart("chart-daily-kbytes", "Kilobytes per day", "KB", dayKBytes, "kbytes") + "</div></div>\n";
  }
  if (!t.days.empty()) {
    html += "<details><summary>Figures per day</summary>\n" + periodTable(t.days, true) +
            "<p class=\"note\">* from the day's tables, not rolled up into the month yet.</p></details>\n";
  }
  html += retentionHtml(options.host) + summaryCardsHtml(summary);

  // Per month.
  html += "<h2>Traffic per month</h2>\n";
  std::vector<StackedBar> monthBars;
  for (const auto& p : t.months) {
    if (!p.haveSystems) continue;
    monthBars.push_back({monthLabel(p),
                         format("%s%s%s: %s local, %s through posts; %s KB", monthLabel(p).c_str(),
                                p.pending ? " (with days not rolled up yet)" : "", partialMonthNote(summary, p).c_str(),
                                groupDigits(p.totals.localPosts).c_str(), groupDigits(p.totals.thruPosts).c_str(),
                                groupDigits(p.totals.totalKBytes).c_str()),
                         p.totals.localPosts, p.totals.thruPosts});
  }
  if (monthBars.empty()) {
    html += "<p class=\"empty\">No monthly system tables or reports in this directory.</p>\n";
  } else {
    html += legend("local", "local", "thru", "through") +
            columnChart("chart-monthly", "Posts per month, local and through", "posts", monthBars);
  }
  if (!t.months.empty()) {
    html += "<details><summary>Figures per month</summary>\n" + periodTable(t.months, false, &summary) +
            "<p class=\"note\">* includes days whose tables are not rolled up yet.</p></details>\n";
  }

  // Local against through.
  html += "<h2>Local against through</h2>\n";
  html += shareChart(o);
  html += "<p class=\"note\">Posts and kilobytes as the meter counts them, local and through, over every "
          "month on record.</p>\n";

  // Busiest systems.
  html += "<h2>Busiest systems</h2>\n";
  std::vector<RowBar> systemBars;
  for (size_t i = 0; i < t.systems.size() && i < options.busiest; ++i) {
    const SystemRow& s = t.systems[i];
    std::string name = options.host ? options.host->names.systemName(s.system) : std::string();
    systemBars.push_back({format("@%u", unsigned{s.system}),
                          format("System @%u%s: %s local posts (%s KB), %s through posts (%s KB)", unsigned{s.system},
                                 spaced(name.empty() ? std::string() : htmlText(name)).c_str(),
                                 groupDigits(s.localPosts).c_str(), groupDigits(s.localKBytes).c_str(),
                                 groupDigits(s.thruPosts).c_str(), groupDigits(s.thruKBytes).c_str()),
                          s.localPosts, s.thruPosts});
  }
  if (systemBars.empty()) {
    html += "<p class=\"empty\">No system figures.</p>\n";
  } else {
    html += legend("local", "local", "thru", "through") +
            rowChart("chart-systems", "Busiest systems by posts", systemBars, "local", true) +
            busiestSystemRowsHtml(t, options.busiest, options.host);
  }

  // Busiest sub-types.
  html += "<h2>Busiest sub-types</h2>\n";
  std::vector<RowBar> subBars;
  uint64_t subPosts = 0;
  for (const auto& s : t.subTypes) subPosts += s.msgs;
  for (size_t i = 0; i < t.subTypes.size() && i < options.busiest; ++i) {
    const SubTypeRow& s = t.subTypes[i];
    std::string name = s.name.empty() ? "(empty)" : htmlText(s.name);
    std::string board = options.host ? options.host->names.subTypeName(s.name) : std::string();
    subBars.push_back({name,
                       "Sub-type " + name + spaced(board.empty() ? std::string() : htmlText(board)) + ": " + groupDigits(s.msgs) +
                           " posts, " + percent(s.msgs, subPosts) + " of all",
                       s.msgs, 0});
  }
  if (subBars.empty()) {
    html += "<p class=\"empty\">No sub-type figures.</p>\n";
  } else {
    html += rowChart("chart-subtypes", "Busiest sub-types by posts", subBars, "subtype", false) +
            busiestSubTypeRowsHtml(t, options.busiest, options.host);
  }

  // The files, folded away: a long list that only matters when something
  // is wrong, which the summary then says.
  html += "<h2>Files read</h2>\n";
  if (t.files.empty()) {
    html += "<p class=\"empty\">No statistics files (SUBD, COND, SUBM, CONM) in this directory.</p>\n";
  } else {
    size_t problems = 0;
    for (const auto& f : t.files) problems += f.problem ? 1 : 0;
    html += format("<details><summary>%zu file%s", t.files.size(), t.files.size() == 1 ? "" : "s") +
            (problems ? format(", %zu with a problem", problems) : std::string()) + "</summary>\n";
    html += "<div class=\"scroll\"><table id=\"files\"><thead><tr><th>File</th><th>Use</th></tr></thead><tbody>\n";
    for (const auto& f : t.files) {
      html += std::string(f.problem ? "<tr class=\"problem\">" : "<tr>") + "<td>" + htmlEscape(f.name) +
              "</td><td>" + htmlEscape(f.use) + "</td></tr>\n";
    }
    html += "</tbody></table></div></details>\n";
  }
  html += "<p class=\"note\">Made by tarvelin-stats from the tables and reports that the meter keeps.</p>\n";
  html += "</body>\n</html>\n";
  return html;
}

std::string pageStyleSheet() { return style(); }

}  // namespace tarvelin::viewer
