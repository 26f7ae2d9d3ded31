/*
 * Builds the HTML fragments of a traffic page as strings: header line, retention note, summary
 * cards, and lists of the busiest systems and sub-types with small SVG history charts. pageHostOf
 * first gathers what the host can tell; pageSummary then reduces the traffic to the figures that
 * the header, the cards and the partial-month notes print. The host pointer may be null
 * throughout, and each function then falls back to what the traffic alone gives. The per-period
 * details are looked up by the address of a Period, so the same NetworkTraffic object has to serve
 * the gathering and the summary.
 */
#include "viewer/page_parts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/defaults.h"
#include "common/format.h"
#include "common/months.h"
#include "viewer/text_escape.h"
#include "viewer/traffic_page.h"

namespace tarvelin::viewer {

namespace {

std::string monthLabel(int year, int month) { return format("%s %04d", monthAbbreviation(month, "?"), year); }

std::string n1(double v) { return format("%.1f", v); }

// The result carries its sign: 150 against 100 gives +50.0%, and equal non-zero counts give +0.0%.
// A zero base has no percentage, so it is put in words.
std::string percentChange(uint64_t now, uint64_t before) {
  if (before == 0) return now == 0 ? "no change" : "up from none";
  // Both counts become doubles before the subtraction; as unsigned integers a fall from 100 to 75
  // would wrap to a huge number.
  double pct = (static_cast<double>(now) - static_cast<double>(before)) * 100.0 / static_cast<double>(before);
  // U+2212 for the minus: the sign reads as one.
  std::string text = format("%+.1f%%", pct);
  if (text[0] == '-') text = "\xE2\x88\x92" + text.substr(1);
  return text;
}

// All three arguments go in as markup, unescaped, so a caller holding free text has to escape it
// first, as summaryCardsHtml does with beforeMissing. An empty detail leaves its div out.
std::string card(const std::string& value, const std::string& key, const std::string& detail) {
  return "<div class=\"card\"><div class=\"v\">" + value + "</div><div class=\"k\">" + key + "</div>" +
         (detail.empty() ? std::string() : "<div class=\"d\">" + detail + "</div>") + "</div>";
}

// A place in a chart: one decimal, none when it is zero. to_chars writes
// what printf's %.1f writes; it is the quicker of the two, and the page
// writes four per bar of every history chart.
std::string coord(double v) {
  char text[400];  // the longest double in fixed notation takes 312
  auto [end, error] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 1);
  if (error != std::errc{}) return format("%.1f", v);
  // Drops a trailing ".0", so 48.0 becomes "48" while 3.1 stays. The length test comes first so
  // that end[-2] is not read before the start of the buffer.
  if (end - text > 2 && end[-2] == '.' && end[-1] == '0') end -= 2;
  return std::string(text, end);
}

// A day of 0 marks a period that is a whole month; any other value gives the full date.
std::string periodLabel(const Period& p) {
  return p.day ? format("%04d-%02d-%02d", p.year, p.month, p.day) : monthLabel(p.year, p.month);
}

// A small column chart of one key's history: a bar per period, the highest
// figure written above, the first and last period under it. Horizontal
// places in percent and heights in pixels, as the page's other charts, so
// the text keeps its size on any screen.
std::string historyChart(const std::string& caption, const std::vector<HistoryPoint>& points, const char* barClass,
                         const char* unit, bool kbytes) {
  if (points.empty()) return "<p class=\"empty\">None on record.</p>\n";
  const double height = 96, top = 18, bottom = 18;
  // 96 pixels less 18 above and 18 below leaves 60 for the bars. The margins hold the two lines of
  // text.
  const double plotH = height - top - bottom;
  // One chart routine serves both measures: kilobytes come from the period's figures, posts from
  // the point's own count.
  auto valueOf = [&](const HistoryPoint& p) { return kbytes ? p.figures.totalKBytes : p.posts; };
  uint64_t max = 0;
  size_t maxAt = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    // The strict comparison keeps the earliest period when several share the highest figure, and
    // it leaves max at 0 when every value is 0.
    if (valueOf(points[i]) > max) {
      max = valueOf(points[i]);
      maxAt = i;
    }
  }
  // "1 post", "2 posts"; kilobytes as KB either way.
  auto figure = [&](uint64_t v) {
    std::string u = unit;
    if (v == 1 && u == "posts") u = "post";
    return groupDigits(v) + " " + u;
  };
  std::string svg = format("<svg class=\"chart history\" width=\"100%%\" height=\"%s\" role=\"img\" aria-label=\"%s\">",
                           coord(height).c_str(), htmlEscape(caption).c_str());
  svg += "<title>" + htmlEscape(caption) + "</title>";
  svg += "<text class=\"tick\" x=\"0\" y=\"12\">" +
         (max ? "highest " + figure(max) + ", " + periodLabel(*points[maxAt].period)
              : std::string("none: ") + unit + " 0 throughout") +
         "</text>";
  // Four points give slots of 25% and bars of 18.75%, with the remaining 6.25% split on both
  // sides: the bars start at 3.125%, 28.125% and so on. Above 60 points the gaps go and each bar
  // fills its slot. The empty case has returned already, so the division is by at least 1.
  const double slot = 100.0 / static_cast<double>(points.size());
  const double barW = slot * (points.size() > 60 ? 1.0 : 0.75);
  for (size_t i = 0; i < points.size(); ++i) {
    const HistoryPoint& p = points[i];
    uint64_t v = valueOf(p);
    // Scaled to the highest bar: half the maximum gives 30 of the 60 pixels. The test on max
    // avoids dividing zero by zero, which would put "nan" into the attributes.
    double h = max ? static_cast<double>(v) / static_cast<double>(max) * plotH : 0;
    double x = slot * static_cast<double>(i) + (slot - barW) / 2;
    // Appended piece by piece: a page has some thousands of bars.
    svg += "<g><title>";
    svg += periodLabel(*p.period);
    svg += ": ";
    svg += figure(v);
    svg += "</title><rect class=\"hbar ";
    svg += barClass;
    svg += "\" x=\"";
    svg += coord(x);
    svg += "%\" y=\"";
    // SVG measures y downwards from the top, so a bar starts at the base line less its own height:
    // a 30 pixel bar starts at 48 and ends on the axis at 78.
    svg += coord(top + plotH - h);
    svg += "\" width=\"";
    svg += coord(barW);
    svg += "%\" height=\"";
    svg += coord(h);
    svg += "\"/></g>";
  }
  svg += format("<line class=\"axis\" x1=\"0\" y1=\"%s\" x2=\"100%%\" y2=\"%s\"/>", coord(top + plotH).c_str(),
                coord(top + plotH).c_str());
  svg += "<text class=\"tick\" x=\"0\" y=\"" + coord(height - 3) + "\">" + periodLabel(*points.front().period) + "</text>";
  // With a single point, the first and last period are the same, and one label is enough.
  if (points.size() > 1)
    svg += "<text class=\"tick\" x=\"100%\" y=\"" + coord(height - 3) + "\" text-anchor=\"end\">" +
           periodLabel(*points.back().period) + "</text>";
  svg += "</svg>\n";
  return svg;
}

// Systems get four charts and sub-types two, since the kilobyte charts are drawn for systems only.
// The class names passed on here need a matching .hbar rule in pagePartsStyle, which gives the
// bars their colour.
std::string historyBlock(const std::string& who, const KeyHistory& h, bool system) {
  std::string out = "<div class=\"hist\">";
  out += "<div><h4>Posts per day</h4>" +
         historyChart(who + ": posts per day", h.days, system ? "local" : "subtype", "posts", false) + "</div>";
  out += "<div><h4>Posts per month</h4>" +
         historyChart(who + ": posts per month", h.months, system ? "local" : "subtype", "posts", false) + "</div>";
  if (system) {
    out += "<div><h4>Kilobytes per day</h4>" + historyChart(who + ": kilobytes per day", h.days, "kbytes", "KB", true) +
           "</div>";
    out += "<div><h4>Kilobytes per month</h4>" +
           historyChart(who + ": kilobytes per month", h.months, "kbytes", "KB", true) + "</div>";
  }
  out += "</div>\n";
  return out;
}

// Rounded to a whole percent, so a small but non-zero part can read 0%: 1 of 1000 does. A zero
// whole gives 0% instead of a division by zero.
std::string share(uint64_t part, uint64_t whole) {
  return whole ? format("%.0f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole)) : std::string("0%");
}

}  // namespace

// Takes the first `busiest` rows of each list in the order the traffic has them. The row functions
// later pair histories with rows by index, so the lists must not be reordered in between.
PageHost pageHostOf(platform::Platform& os, const NetworkTraffic& traffic, size_t busiest) {
  PageHost host;
  host.names = readHostNames(os, traffic.directory);
  host.retention = dailyRetention(os, traffic.directory);
  std::vector<uint16_t> systems;
  for (size_t i = 0; i < traffic.systems.size() && i < busiest; ++i) systems.push_back(traffic.systems[i].system);
  std::vector<std::string> subTypes;
  for (size_t i = 0; i < traffic.subTypes.size() && i < busiest; ++i) subTypes.push_back(traffic.subTypes[i].name);
  host.details = readPeriodDetails(os, traffic, systems, subTypes);
  host.made = os.now();
  return host;
}

TrafficSummary pageSummary(const NetworkTraffic& t, const PageHost* host) {
  // Finds the earliest kept day by looking at every one, so the order of t.days does not matter.
  // With no days kept, it stays unset.
  std::optional<DayKey> from;
  for (const auto& d : t.days)
    if (!from || DayKey{d.year, d.month, d.day} < *from) from = DayKey{d.year, d.month, d.day};
  SubTypePostsOf posts;
  if (host && host->details) {
    // The lambda holds a bare pointer into the host, so the host has to stay alive for as long as
    // the function is used.
    const PeriodDetails* details = &*host->details;
    posts = [details](const Period& p) {
      // The key is the address of the Period, not its date: a copied Period, even with equal
      // fields, is not found and counts as 0 posts.
      auto it = details->subTypePosts.find(&p);
      return it == details->subTypePosts.end() ? uint64_t{0} : it->second;
    };
  }
  return summarizeSpan(t, from, std::nullopt, posts);
}

std::string pageHeaderHtml(const NetworkTraffic& t, const TrafficSummary& s, const PageHost* host) {
  std::string out = "<p class=\"made\">";
  if (host && host->made) {
    const platform::DateTime& m = *host->made;
    out += format("Made %04d-%02d-%02d %02d:%02d by tarvelin-stats. ", m.year, m.month, m.day, m.hour, m.minute);
  }
  if (s.empty) {
    out += "Nothing on record.";
  } else {
    out += "Span shown: " + dayText(s.span.first) + " to " + dayText(s.span.last) +
           format(" (%d day%s), %zu day%s kept", s.span.days, s.span.days == 1 ? "" : "s", t.days.size(),
                  t.days.size() == 1 ? "" : "s");
    // The front month is named as the start of the record, which relies on t.months running from
    // oldest to newest.
    if (!t.months.empty())
      out += format(", %zu month%s on record from ", t.months.size(), t.months.size() == 1 ? "" : "s") +
             monthLabel(t.months.front().year, t.months.front().month);
    out += ".";
    if (s.meteringBegan) out += " Metering began on " + dayText(*s.meteringBegan) + ": its first month is partial.";
  }
  out += "</p>\n";
  return out;
}

std::string retentionHtml(const PageHost* host) {
  std::string out = "<p class=\"note\" id=\"days-kept\">";
  // Three cases follow: settings known with logging on, known with logging off, and not known or
  // no host. Only the first can state the number of days in force; the last gives the general rule
  // and the default.
  if (host && host->retention.known && host->retention.logging) {
    const DailyRetention& r = host->retention;
    // An empty key means the number is the default and not a setting. Otherwise the key is printed
    // as it was found, escaped, with its value.
    out += format("Daily figures are kept %d day%s: ", r.days, r.days == 1 ? "" : "s") +
           (r.key.empty() ? format("DAYS_LOGGED is not set in KOVA.INI's [Tarvelin], and %d is its default", kDefaultDaysLogged)
                          : htmlEscape(r.key) + format("=%d in KOVA.INI's [Tarvelin]", r.days)) +
           ". The meter's roll-up deletes older daily reports; the months stay." +
           (r.days < 31 ? " DAYS_LOGGED=31 keeps a month of days." : "");
  } else if (host && host->retention.known) {
    out += "Traffic logging is off for this network in KOVA.INI: nothing new is counted. Daily figures are kept as "
           "many days as DAYS_LOGGED says while logging is on.";
  } else {
    out += format("Daily figures are kept as many days as DAYS_LOGGED in the host's KOVA.INI says (%d unless set); "
                  "the meter's roll-up deletes older daily reports, and the months stay.", kDefaultDaysLogged);
  }
  out += "</p>\n";
  return out;
}

// Explains why the page's two totals differ: a post charged to three systems adds 3 to the system
// charges and 1 to the sub-type posts.
std::string postsBasisHtml() {
  return "<p class=\"note\">System charges count a post once for each system it is charged to; sub-type posts count "
         "it once.</p>\n";
}

// An empty summary gives no section at all, not even the heading. Otherwise the cards run from the
// daily averages and busiest day to the month and the comparison with the span before.
std::string summaryCardsHtml(const TrafficSummary& s) {
  if (s.empty) return "";
  const SpanFigures& f = s.span;
  std::string out = "<h2>At a glance</h2>\n<div class=\"cards\">";
  out += card(n1(s.chargesPerDay), "system charges a day",
              n1(s.kbytesPerDay) + " KB and " + n1(s.subTypePostsPerDay) + format(" sub-type posts a day, over %d day%s",
                                                                                   f.days, f.days == 1 ? "" : "s"));
  if (s.busiestDay) {
    const Period& d = *s.busiestDay;
    out += card(format("%04d-%02d-%02d", d.year, d.month, d.day), "busiest day",
                groupDigits(d.totals.totalPosts()) + " system charges, " + groupDigits(d.totals.totalKBytes) + " KB");
  } else {
    out += card("none", "busiest day", "no day of the span is kept");
  }
  const MonthToDate& m = s.month;
  std::string month = monthLabel(m.year, m.month);
  std::string partial = m.partial ? " (partial: metering began " + dayText(m.from) + ")" : "";
  // The month has three forms: its days are gone, it is complete, or it is still running. Only a
  // running month gets the second card with an estimate.
  if (!m.onRecord) {
    out += card("not on record", month + " to date", "its days are no longer kept");
  } else if (m.complete) {
    out += card(groupDigits(m.totals.totalPosts()), "system charges in " + month + partial,
                groupDigits(m.totals.totalKBytes) + " KB, the whole month");
  } else {
    // Both ends count, hence the 1 added: from the 1st to the 15th is 15 days.
    int days = dayNumber(m.to.year, m.to.month, m.to.day) - dayNumber(m.from.year, m.from.month, m.from.day) + 1;
    out += card(groupDigits(m.totals.totalPosts()), "system charges in " + month + " to date" + partial,
                groupDigits(m.totals.totalKBytes) + format(" KB in %d day%s, to ", days, days == 1 ? "" : "s") +
                    dayText(m.to));
    std::string before;
    if (m.previousOnRecord)
      before = "; " + monthLabel(m.previousYear, m.previousMonth) + (m.previousPartial ? " (partial)" : "") + ": " +
               groupDigits(m.previous.totalPosts()) + " (" + percentChange(m.estimatedCharges, m.previous.totalPosts()) +
               ")";
    out += card("\xE2\x89\x88 " + groupDigits(m.estimatedCharges), "estimate for all of " + month,
                "an estimate at the daily average so far; " + groupDigits(m.estimatedKBytes) + " KB" + before);
  }
  const SpanFigures& b = s.before;
  std::string what = format("against the %d day%s before", b.days, b.days == 1 ? "" : "s");
  // Without a record of the earlier span, the card gives the reason from beforeMissing instead of
  // a percentage against nothing.
  if (b.onRecord) {
    out += card(percentChange(f.totals.totalPosts(), b.totals.totalPosts()), what,
                dayText(b.first) + " to " + dayText(b.last) + ": " + groupDigits(b.totals.totalPosts()) +
                    " system charges; KB " + percentChange(f.totals.totalKBytes, b.totals.totalKBytes));
  } else {
    out += card("not on record", what, dayText(b.first) + " to " + dayText(b.last) + ": " + htmlEscape(s.beforeMissing));
  }
  out += "</div>\n";
  return out;
}

// Each row is a details element that opens to the system's charts. Asking for more rows than there
// are gives what there is; none at all gives an empty string, without an empty list.
std::string busiestSystemRowsHtml(const NetworkTraffic& t, size_t count, const PageHost* host) {
  size_t n = std::min(count, t.systems.size());
  if (n == 0) return "";
  std::vector<KeyHistory> histories;
  // The histories gathered with the host are used only if they cover all n rows, since
  // histories[i] is read for each one below. Otherwise they are worked out here from the traffic.
  if (host && host->details && host->details->systems.size() >= n) {
    histories = host->details->systems;
  } else {
    std::vector<uint16_t> keys;
    for (size_t i = 0; i < n; ++i) keys.push_back(t.systems[i].system);
    histories = systemHistories(t, keys);
  }
  // Shares are of the network's overall charges, not of the rows listed, so the percentages shown
  // need not add up to 100.
  uint64_t all = t.overall.totalPosts();
  std::string out = "<ol class=\"rows\" id=\"rows-systems\">\n";
  for (size_t i = 0; i < n; ++i) {
    const SystemRow& s = t.systems[i];
    std::string name = host ? host->names.systemName(s.system) : std::string();
    std::string who = format("@%u", unsigned{s.system}) + spaced(name.empty() ? std::string() : htmlText(name));
    std::string detail;
    if (host) {
      // A system without an entry gets no detail; one with an entry but no route is marked as
      // such, with its phone in front if there is one.
      if (const SystemEntry* e = host->names.system(s.system)) {
        detail = (e->phone.empty() ? std::string() : htmlText(e->phone) + ", ") +
                 (e->routed ? format("%u hop%s via @%u", unsigned{e->hops}, e->hops == 1 ? "" : "s", unsigned{e->via})
                            : std::string("no route"));
      }
    }
    out += "<li><details><summary><span class=\"key-name\">" + who + "</span>: " + groupDigits(s.totalPosts()) +
           " system charges (" + share(s.totalPosts(), all) + "), " + groupDigits(s.totalKBytes) + " KB" +
           (detail.empty() ? "" : "; " + detail) + "</summary>\n" +
           historyBlock(format("System @%u", unsigned{s.system}), histories[i], true) + "</details></li>\n";
  }
  out += "</ol>\n";
  return out;
}

std::string busiestSubTypeRowsHtml(const NetworkTraffic& t, size_t count, const PageHost* host) {
  size_t n = std::min(count, t.subTypes.size());
  if (n == 0) return "";
  std::vector<KeyHistory> histories;
  if (host && host->details && host->details->subTypes.size() >= n) {
    histories = host->details->subTypes;
  } else {
    std::vector<std::string> keys;
    for (size_t i = 0; i < n; ++i) keys.push_back(t.subTypes[i].name);
    histories = subTypeHistories(t, keys);
  }
  uint64_t all = 0;
  // The total runs over every sub-type, including those past the first n, so leaving rows out does
  // not inflate the shares of the rest.
  for (const auto& r : t.subTypes) all += r.msgs;
  std::string out = "<ol class=\"rows\" id=\"rows-subtypes\">\n";
  for (size_t i = 0; i < n; ++i) {
    const SubTypeRow& s = t.subTypes[i];
    std::string code = s.name.empty() ? "(empty)" : htmlText(s.name);
    std::string detail;
    std::string name;
    if (host) {
      if (const BoardName* b = host->names.subType(s.name)) {
        name = htmlText(b->shown());
        // The description is added only where there is also a name and the two differ, so the row
        // does not say the same thing twice.
        if (!b->name.empty() && !b->description.empty() && b->description != b->name) detail = htmlText(b->description);
        detail += std::string(detail.empty() ? "" : "; ") + (b->hostedHere ? "hosted here" : "carried here");
      }
    }
    out += "<li><details><summary><span class=\"key-name\">" + code + (name.empty() ? "" : " " + name) + "</span>: " +
           groupDigits(s.msgs) + " sub-type posts (" + share(s.msgs, all) + ")" + (detail.empty() ? "" : "; " + detail) +
           "</summary>\n" + historyBlock("Sub-type " + code, histories[i], false) + "</details></li>\n";
  }
  out += "</ol>\n";
  return out;
}

// Gives a note only for the month in which metering began. Day periods, other months and an
// unknown start give an empty string. The text starts with a space so it can be appended straight
// to a label.
std::string partialMonthNote(const TrafficSummary& summary, const Period& month) {
  const std::optional<DayKey>& began = summary.meteringBegan;
  if (!began || month.day || began->year != month.year || began->month != month.month) return "";
  return " (partial: from " + dayText(*began) + ")";
}

// Puts the separating space in front only when there is text, so a system without a name leaves no
// trailing blank after its number.
std::string spaced(const std::string& text) {
  std::string out;
  if (!text.empty()) out.append(" ").append(text);
  return out;
}

// The colours come from custom properties such as --local and --kbytes, which the page's own style
// has to define. From 700 pixels wide the charts stand in two columns, which puts a key's days
// beside its months.
std::string pagePartsStyle() {
  return R"(
p.made { color: var(--muted); margin: 0 0 6px; font-size: 13px; }
.card .d { font-size: 13px; color: var(--muted); }
ol.rows { margin: 8px 0; padding-left: 28px; font-size: 13px; }
ol.rows li { margin: 3px 0; }
ol.rows summary { padding: 2px 0; }
.key-name { font-weight: bold; }
.hist { display: grid; grid-template-columns: minmax(0, 1fr); gap: 0 20px; margin: 4px 0 10px; }
@media (min-width: 700px) { .hist { grid-template-columns: minmax(0, 1fr) minmax(0, 1fr); } }
h4 { font-size: 13px; margin: 6px 0 2px; font-weight: normal; color: var(--muted); }
.hbar.local { fill: var(--local); }
.hbar.subtype { fill: var(--subtype); }
.hbar.kbytes { fill: var(--kbytes); }
)";
}

}  // namespace tarvelin::viewer
