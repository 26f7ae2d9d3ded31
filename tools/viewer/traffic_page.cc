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

constexpr const char* kLocalColour = "#2f6fb5";
constexpr const char* kThruColour = "#e8912d";
constexpr const char* kSubTypeColour = "#3a9d5d";

const char* monthName(int month) { return monthAbbreviation(month, "?"); }

std::string dayLabel(const Period& p) { return format("%s %02d", monthName(p.month), p.day); }
std::string dayTitle(const Period& p) { return format("%04d-%02d-%02d", p.year, p.month, p.day); }
std::string monthLabel(const Period& p) { return format("%s %04d", monthName(p.month), p.year); }

std::string num(double v) {
  // Coordinates with one decimal are plenty on a 1000-unit wide chart.
  std::string s = format("%.1f", v);
  if (s.size() > 2 && s.substr(s.size() - 2) == ".0") s.resize(s.size() - 2);
  return s;
}

std::string percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return "0%";
  return format("%.0f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

struct StackedBar {
  std::string label;  // under the bar
  std::string title;  // the tooltip
  uint64_t local = 0;
  uint64_t thru = 0;
};

// Local and through posts per period, the local part at the bottom.
std::string columnChart(const std::string& id, const std::string& caption,
                        const std::vector<StackedBar>& bars) {
  const double width = 1000, height = 320;
  const double left = 70, right = 20, top = 36, bottom = 44;
  const double plotW = width - left - right, plotH = height - top - bottom;
  uint64_t max = 0;
  for (const auto& b : bars) max = std::max(max, b.local + b.thru);
  Axis axis = niceAxis(static_cast<double>(max));

  std::string svg = format("<svg id=\"%s\" class=\"chart\" viewBox=\"0 0 %s %s\" role=\"img\" aria-label=\"%s\">\n",
                           id.c_str(), num(width).c_str(), num(height).c_str(), htmlEscape(caption).c_str());
  svg += "<title>" + htmlEscape(caption) + "</title>\n";
  // Grid and value axis.
  for (double v = 0; v <= axis.top + axis.step / 2; v += axis.step) {
    double y = top + plotH - v / axis.top * plotH;
    svg += format("<line class=\"grid\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>", num(left).c_str(),
                  num(y).c_str(), num(width - right).c_str(), num(y).c_str());
    svg += format("<text class=\"tick\" x=\"%s\" y=\"%s\" text-anchor=\"end\">%s</text>\n",
                  num(left - 8).c_str(), num(y + 4).c_str(),
                  groupDigits(static_cast<uint64_t>(std::llround(v))).c_str());
  }
  svg += format("<text class=\"unit\" x=\"%s\" y=\"%s\">posts</text>\n", num(left - 60).c_str(), num(top - 14).c_str());
  // Legend.
  svg += format("<rect x=\"%s\" y=\"8\" width=\"14\" height=\"14\" fill=\"%s\"/>"
                "<text class=\"legend\" x=\"%s\" y=\"20\">local</text>",
                num(width - right - 190).c_str(), kLocalColour, num(width - right - 170).c_str());
  svg += format("<rect x=\"%s\" y=\"8\" width=\"14\" height=\"14\" fill=\"%s\"/>"
                "<text class=\"legend\" x=\"%s\" y=\"20\">through</text>\n",
                num(width - right - 100).c_str(), kThruColour, num(width - right - 80).c_str());

  size_t n = bars.size();
  double slot = plotW / static_cast<double>(n);
  double barW = std::min(slot * 0.7, 64.0);
  size_t labelEvery = std::max<size_t>(1, (n + 15) / 16);
  for (size_t i = 0; i < n; ++i) {
    const StackedBar& b = bars[i];
    double x = left + slot * static_cast<double>(i) + (slot - barW) / 2;
    double hLocal = static_cast<double>(b.local) / axis.top * plotH;
    double hThru = static_cast<double>(b.thru) / axis.top * plotH;
    double base = top + plotH;
    svg += "<g class=\"column\"><title>" + htmlEscape(b.title) + "</title>";
    svg += format("<rect class=\"bar local\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"%s\"/>",
                  num(x).c_str(), num(base - hLocal).c_str(), num(barW).c_str(), num(hLocal).c_str(),
                  kLocalColour);
    svg += format("<rect class=\"bar thru\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"%s\"/>",
                  num(x).c_str(), num(base - hLocal - hThru).c_str(), num(barW).c_str(), num(hThru).c_str(),
                  kThruColour);
    svg += "</g>\n";
    if (i % labelEvery == 0) {
      svg += format("<text class=\"label\" x=\"%s\" y=\"%s\" text-anchor=\"middle\">%s</text>\n",
                    num(x + barW / 2).c_str(), num(base + 20).c_str(), htmlEscape(b.label).c_str());
    }
  }
  svg += format("<line class=\"axis\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>\n", num(left).c_str(),
                num(top + plotH).c_str(), num(width - right).c_str(), num(top + plotH).c_str());
  svg += "</svg>\n";
  return svg;
}

struct RowBar {
  std::string label;  // escaped already
  std::string title;  // escaped already
  uint64_t local = 0;
  uint64_t thru = 0;  // 0 for a one-colour bar
};

// Busiest first, one row per key.
std::string rowChart(const std::string& id, const std::string& caption, const std::vector<RowBar>& rows,
                     const char* colour, bool stacked) {
  const double width = 1000, rowH = 28, top = stacked ? 34 : 10, labelW = 150, valueW = 150;
  const double height = top + rowH * static_cast<double>(rows.size()) + 10;
  const double plotW = width - labelW - valueW;
  uint64_t max = 1;
  for (const auto& r : rows) max = std::max(max, r.local + r.thru);

  std::string svg = format("<svg id=\"%s\" class=\"chart\" viewBox=\"0 0 %s %s\" role=\"img\" aria-label=\"%s\">\n",
                           id.c_str(), num(width).c_str(), num(height).c_str(), htmlEscape(caption).c_str());
  svg += "<title>" + htmlEscape(caption) + "</title>\n";
  if (stacked) {
    svg += format("<rect x=\"%s\" y=\"8\" width=\"14\" height=\"14\" fill=\"%s\"/>"
                  "<text class=\"legend\" x=\"%s\" y=\"20\">local</text>",
                  num(labelW).c_str(), kLocalColour, num(labelW + 20).c_str());
    svg += format("<rect x=\"%s\" y=\"8\" width=\"14\" height=\"14\" fill=\"%s\"/>"
                  "<text class=\"legend\" x=\"%s\" y=\"20\">through</text>\n",
                  num(labelW + 90).c_str(), kThruColour, num(labelW + 110).c_str());
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const RowBar& r = rows[i];
    double y = top + rowH * static_cast<double>(i);
    double wLocal = static_cast<double>(r.local) / static_cast<double>(max) * plotW;
    double wThru = static_cast<double>(r.thru) / static_cast<double>(max) * plotW;
    svg += "<g class=\"row\"><title>" + r.title + "</title>";
    svg += format("<text class=\"label\" x=\"%s\" y=\"%s\" text-anchor=\"end\">%s</text>",
                  num(labelW - 10).c_str(), num(y + 18).c_str(), r.label.c_str());
    svg += format("<rect class=\"bar %s\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"%s\"/>",
                  stacked ? "local" : "subtype", num(labelW).c_str(), num(y + 4).c_str(), num(wLocal).c_str(),
                  num(rowH - 8).c_str(), colour);
    if (stacked) {
      svg += format("<rect class=\"bar thru\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"%s\"/>",
                    num(labelW + wLocal).c_str(), num(y + 4).c_str(), num(wThru).c_str(), num(rowH - 8).c_str(),
                    kThruColour);
    }
    svg += format("<text class=\"value\" x=\"%s\" y=\"%s\">%s</text></g>\n", num(labelW + wLocal + wThru + 8).c_str(),
                  num(y + 18).c_str(), groupDigits(r.local + r.thru).c_str());
  }
  svg += "</svg>\n";
  return svg;
}

// Two bars of 100 %: posts and kilobytes, local against through.
std::string shareChart(const SystemTotals& t) {
  const double width = 1000, labelW = 110, plotW = 860, rowH = 46;
  std::string svg =
      "<svg id=\"chart-share\" class=\"chart\" viewBox=\"0 0 1000 112\" role=\"img\" "
      "aria-label=\"Local against through traffic\">\n<title>Local against through traffic</title>\n";
  struct Line {
    const char* name;
    uint64_t local, thru;
    const char* unit;
  } lines[] = {{"Posts", t.localPosts, t.thruPosts, "posts"}, {"KBytes", t.localKBytes, t.thruKBytes, "KB"}};
  for (int i = 0; i < 2; ++i) {
    const Line& l = lines[i];
    double y = 20 + rowH * i;
    uint64_t all = l.local + l.thru;
    double wLocal = all ? static_cast<double>(l.local) / static_cast<double>(all) * plotW : 0;
    double wThru = all ? plotW - wLocal : 0;
    svg += format("<text class=\"label\" x=\"%s\" y=\"%s\" text-anchor=\"end\">%s</text>", num(labelW - 10).c_str(),
                  num(y + 22).c_str(), l.name);
    if (all == 0) {
      svg += format("<rect class=\"empty-bar\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"32\"/>", num(labelW).c_str(),
                    num(y).c_str(), num(plotW).c_str());
      svg += format("<text class=\"inbar dark\" x=\"%s\" y=\"%s\">none</text>\n", num(labelW + 10).c_str(),
                    num(y + 21).c_str());
      continue;
    }
    svg += format("<g><title>%s %s local</title><rect class=\"bar local\" x=\"%s\" y=\"%s\" width=\"%s\" "
                  "height=\"32\" fill=\"%s\"/></g>",
                  groupDigits(l.local).c_str(), l.unit, num(labelW).c_str(), num(y).c_str(), num(wLocal).c_str(),
                  kLocalColour);
    svg += format("<g><title>%s %s through</title><rect class=\"bar thru\" x=\"%s\" y=\"%s\" width=\"%s\" "
                  "height=\"32\" fill=\"%s\"/></g>",
                  groupDigits(l.thru).c_str(), l.unit, num(labelW + wLocal).c_str(), num(y).c_str(),
                  num(wThru).c_str(), kThruColour);
    if (wLocal > 150) {
      svg += format("<text class=\"inbar\" x=\"%s\" y=\"%s\">local %s (%s)</text>", num(labelW + 10).c_str(),
                    num(y + 21).c_str(), groupDigits(l.local).c_str(), percent(l.local, all).c_str());
    }
    if (wThru > 150) {
      svg += format("<text class=\"inbar\" x=\"%s\" y=\"%s\" text-anchor=\"end\">through %s (%s)</text>",
                    num(width - 30).c_str(), num(y + 21).c_str(), groupDigits(l.thru).c_str(),
                    percent(l.thru, all).c_str());
    }
    svg += "\n";
  }
  svg += "</svg>\n";
  return svg;
}

std::string periodTable(const std::vector<Period>& periods, bool days) {
  std::string out =
      "<table><thead><tr><th>" + std::string(days ? "Day" : "Month") +
      "</th><th>Local posts</th><th>Local KB</th><th>Through posts</th><th>Through KB</th>"
      "<th>Total posts</th><th>Total KB</th><th>Sub-types</th><th>From</th></tr></thead><tbody>\n";
  for (auto it = periods.rbegin(); it != periods.rend(); ++it) {
    const Period& p = *it;
    const SystemTotals& t = p.totals;
    std::string sources;
    for (const auto& s : p.sources) sources += (sources.empty() ? "" : ", ") + htmlEscape(s);
    out += "<tr><td>" + (days ? dayTitle(p) : monthLabel(p)) + (p.pending ? " *" : "") + "</td>";
    if (p.haveSystems) {
      for (uint64_t v : {t.localPosts, t.localKBytes, t.thruPosts, t.thruKBytes, t.localPosts + t.thruPosts,
                         t.localKBytes + t.thruKBytes})
        out += "<td class=\"n\">" + groupDigits(v) + "</td>";
    } else {
      out += "<td class=\"n\" colspan=\"6\">no system figures</td>";
    }
    out += "<td class=\"n\">" + (p.haveSubTypes ? groupDigits(p.subTypes.size()) : std::string("-")) + "</td>";
    out += "<td class=\"src\">" + sources + "</td></tr>\n";
  }
  out += "</tbody></table>\n";
  return out;
}

const char* const kStyle = R"(
body { font-family: "DejaVu Sans", Verdana, Arial, sans-serif; color: #222; background: #fff;
       margin: 0 auto; max-width: 1100px; padding: 16px 24px 40px; }
h1 { font-size: 26px; margin: 8px 0 4px; }
h2 { font-size: 19px; margin: 28px 0 6px; border-bottom: 1px solid #ccc; padding-bottom: 3px; }
p.sub { color: #555; margin: 0 0 12px; }
.cards { display: flex; gap: 12px; flex-wrap: wrap; margin: 12px 0; }
.card { border: 1px solid #ddd; border-radius: 6px; padding: 8px 14px; min-width: 140px; }
.card .v { font-size: 22px; font-weight: bold; }
.card .k { font-size: 12px; color: #666; }
svg.chart { width: 100%; height: auto; display: block; }
svg text { font-family: inherit; font-size: 13px; fill: #333; }
svg .tick { font-size: 12px; fill: #666; }
svg .unit { font-size: 12px; fill: #666; }
svg .grid { stroke: #e3e3e3; stroke-width: 1; }
svg .axis { stroke: #888; stroke-width: 1; }
svg .inbar { fill: #fff; font-weight: bold; }
svg .inbar.dark { fill: #666; }
svg .empty-bar { fill: #f0f0f0; }
p.empty { color: #777; font-style: italic; }
details { margin: 6px 0 0; }
summary { cursor: pointer; color: #345; }
table { border-collapse: collapse; margin: 6px 0; font-size: 13px; }
th, td { border: 1px solid #ddd; padding: 3px 8px; text-align: left; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
td.src { color: #666; font-size: 12px; }
tr.problem td { background: #fff1ee; }
.note { font-size: 12px; color: #666; }
)";

}  // namespace

std::string groupDigits(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

Axis niceAxis(double max) {
  if (!(max > 0)) return {1, 1};
  double raw = max / 5;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * power;
    if (step >= raw) break;
  }
  step = std::max(step, 1.0);
  double top = std::ceil(max / step) * step;
  return {top, step};
}

std::string trafficPageHtml(const NetworkTraffic& t, const PageOptions& options) {
  std::string title = options.title;
  if (title.empty()) {
    std::string dir = t.directory;
    while (dir.size() > 1 && platform::isPathSeparator(dir.back())) dir.pop_back();
    std::string base = tarvelin::baseName(dir);
    title = "Traffic of " + (base.empty() || base == "." ? std::string("this network") : base);
  }
  const platform::DateTime& ref = t.reference;
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                     "<title>" + htmlEscape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  html += "<h1>" + htmlEscape(title) + "</h1>\n";
  html += "<p class=\"sub\">Network directory " + htmlEscape(t.directory) +
          format(", figures as of %04d-%02d-%02d.", ref.year, ref.month, ref.day) + "</p>\n";

  const SystemTotals& o = t.overall;
  html += "<div class=\"cards\">";
  auto card = [&](const std::string& value, const std::string& key) {
    html += "<div class=\"card\"><div class=\"v\">" + value + "</div><div class=\"k\">" + key + "</div></div>";
  };
  card(groupDigits(o.localPosts + o.thruPosts), "posts on record");
  card(groupDigits(o.localPosts), "local posts");
  card(groupDigits(o.thruPosts), "through posts");
  card(groupDigits(o.localKBytes + o.thruKBytes), "KBytes");
  card(groupDigits(t.days.size()), "days kept");
  card(groupDigits(t.months.size()), "months on record");
  html += "</div>\n";

  // Per day.
  html += "<h2>Traffic per day</h2>\n";
  std::vector<StackedBar> dayBars;
  for (const auto& p : t.days) {
    if (!p.haveSystems) continue;
    dayBars.push_back({dayLabel(p),
                       format("%s%s: %s local, %s through posts; %s KB", dayTitle(p).c_str(),
                              p.pending ? " (not rolled up yet)" : "", groupDigits(p.totals.localPosts).c_str(),
                              groupDigits(p.totals.thruPosts).c_str(),
                              groupDigits(p.totals.localKBytes + p.totals.thruKBytes).c_str()),
                       p.totals.localPosts, p.totals.thruPosts});
  }
  if (dayBars.empty()) {
    html += "<p class=\"empty\">No daily system tables or reports in this directory.</p>\n";
  } else {
    html += columnChart("chart-daily", "Posts per day, local and through", dayBars);
  }
  if (!t.days.empty()) {
    html += "<details><summary>Figures per day</summary>\n" + periodTable(t.days, true) +
            "<p class=\"note\">* from the day's tables, not rolled up into the month yet.</p></details>\n";
  }

  // Per month.
  html += "<h2>Traffic per month</h2>\n";
  std::vector<StackedBar> monthBars;
  for (const auto& p : t.months) {
    if (!p.haveSystems) continue;
    monthBars.push_back({monthLabel(p),
                         format("%s%s: %s local, %s through posts; %s KB", monthLabel(p).c_str(),
                                p.pending ? " (with days not rolled up yet)" : "",
                                groupDigits(p.totals.localPosts).c_str(), groupDigits(p.totals.thruPosts).c_str(),
                                groupDigits(p.totals.localKBytes + p.totals.thruKBytes).c_str()),
                         p.totals.localPosts, p.totals.thruPosts});
  }
  if (monthBars.empty()) {
    html += "<p class=\"empty\">No monthly system tables or reports in this directory.</p>\n";
  } else {
    html += columnChart("chart-monthly", "Posts per month, local and through", monthBars);
  }
  if (!t.months.empty()) {
    html += "<details><summary>Figures per month</summary>\n" + periodTable(t.months, false) +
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
    systemBars.push_back({format("@%u", unsigned{s.system}),
                          format("System @%u: %s local posts (%s KB), %s through posts (%s KB)", unsigned{s.system},
                                 groupDigits(s.localPosts).c_str(), groupDigits(s.localKBytes).c_str(),
                                 groupDigits(s.thruPosts).c_str(), groupDigits(s.thruKBytes).c_str()),
                          s.localPosts, s.thruPosts});
  }
  if (systemBars.empty()) {
    html += "<p class=\"empty\">No system figures.</p>\n";
  } else {
    html += rowChart("chart-systems", "Busiest systems by posts", systemBars, kLocalColour, true);
  }

  // Busiest sub-types.
  html += "<h2>Busiest sub-types</h2>\n";
  std::vector<RowBar> subBars;
  for (size_t i = 0; i < t.subTypes.size() && i < options.busiest; ++i) {
    const SubTypeRow& s = t.subTypes[i];
    std::string name = s.name.empty() ? "(empty)" : htmlText(s.name);
    subBars.push_back({name, "Sub-type " + name + ": " + groupDigits(s.msgs) + " posts", s.msgs, 0});
  }
  if (subBars.empty()) {
    html += "<p class=\"empty\">No sub-type figures.</p>\n";
  } else {
    html += rowChart("chart-subtypes", "Busiest sub-types by posts", subBars, kSubTypeColour, false);
  }

  // The files.
  html += "<h2>Files read</h2>\n";
  if (t.files.empty()) {
    html += "<p class=\"empty\">No statistics files (SUBD, COND, SUBM, CONM) in this directory.</p>\n";
  } else {
    html += "<table id=\"files\"><thead><tr><th>File</th><th>Use</th></tr></thead><tbody>\n";
    for (const auto& f : t.files) {
      html += std::string(f.problem ? "<tr class=\"problem\">" : "<tr>") + "<td>" + htmlEscape(f.name) +
              "</td><td>" + htmlEscape(f.use) + "</td></tr>\n";
    }
    html += "</tbody></table>\n";
  }
  html += "<p class=\"note\">Made by tarvelin-stats from the tables and reports that the meter keeps.</p>\n";
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace tarvelin::viewer
