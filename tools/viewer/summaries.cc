/*
 * Works out the figures of a span of days from a network's kept days and months, and prints them
 * as text or JSON. summarizeSpan drives the work: it builds a Record of what is held, cuts the
 * asked span to it, and has figuresOf sum each span and ask Record::covers whether it is complete.
 * The month to date, its estimate, the month before and the span before come from the same pieces.
 * The printing functions only read the finished TrafficSummary, whose busiestDay points into the
 * NetworkTraffic, so the traffic must outlive the summary.
 */
#include "viewer/summaries.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/format.h"
#include "stats/file_names.h"

namespace tarvelin::viewer {

namespace {

DayKey firstOfMonth(int year, int month) { return {year, month, 1}; }
DayKey lastOfMonth(int year, int month) { return {year, month, daysInMonth(year, month)}; }

// Years are counted from March, which makes a leap day the last day of its year, and are grouped
// in eras of 400 years, or 146097 days. Number 306 gives yoe 0, doy 306, mp 10, d 1 and m 1, that
// is 1 January of year 1. The division rounds toward zero, so the number must not be negative.
DayKey dayOf(int number) {
  // The inverse of dayNumber: days since 1 March of year 0.
  int era = number / 146097;
  int doe = number - era * 146097;
  // The corrections keep a leap day from spilling into the next year. For doe 1460, the plain
  // division by 365 would give year 4; taking off 1460 / 1460 = 1 first gives year 3, and the
  // lines below arrive at 29 February.
  int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int y = yoe + era * 400;
  int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int mp = (5 * doy + 2) / 153;
  int d = doy - (153 * mp + 2) / 5 + 1;
  int m = mp < 10 ? mp + 3 : mp - 9;
  return {m <= 2 ? y + 1 : y, m, d};
}

int number(const DayKey& d) { return dayNumber(d.year, d.month, d.day); }

// Both ends count, so a span of one day gives 1.
int daysFrom(const DayKey& first, const DayKey& last) { return number(last) - number(first) + 1; }

// The end of a span for summarize: a month's last day as the 31st, as a
// span given by months ends, so that the month counts whole.
DayKey sumEnd(const DayKey& d) { return d.day == daysInMonth(d.year, d.month) ? DayKey{d.year, d.month, 31} : d; }

// Tells a month with a monthly file from one put together from its days alone. The first can count
// whole after its daily tables are gone, the second cannot, and the sums and the coverage test
// below both turn on this.
bool hasOwnFile(const Period& m) {
  return std::any_of(m.sources.begin(), m.sources.end(), [](const std::string& src) {
    std::optional<StatsFileName> n = parseStatsFileName(src);
    return n && n->table.scope == TableScope::Monthly;
  });
}

uint64_t rowPosts(const Period& p) {
  uint64_t n = 0;
  for (const auto& r : p.subTypes) n += r.msgs;
  return n;
}

// What the record holds, looked up once: the months by year and month, the
// first day kept and where the record begins and ends.
struct Record {
  std::map<std::pair<int, int>, const Period*> months;
  std::optional<DayKey> firstKept;
  DayKey start{}, end{};
  bool any = false;

  // Keeps pointers into t.months, so the traffic must stay in place while the Record is used. The
  // months are taken to be in date order, since the first and last are read from front and back;
  // the days may come in any order.
  explicit Record(const NetworkTraffic& t) {
    for (const auto& m : t.months) months[{m.year, m.month}] = &m;
    std::optional<DayKey> lastKept;
    for (const auto& d : t.days) {
      DayKey k{d.year, d.month, d.day};
      if (!firstKept || k < *firstKept) firstKept = k;
      if (!lastKept || *lastKept < k) lastKept = k;
    }
    std::optional<DayKey> first = firstKept, last = lastKept;
    if (!t.months.empty()) {
      DayKey m1 = firstOfMonth(t.months.front().year, t.months.front().month);
      if (!first || m1 < *first) first = m1;
      DayKey mEnd = lastOfMonth(t.months.back().year, t.months.back().month);
      if (!last || *last < mEnd) last = mEnd;
    }
    if (!first) return;
    any = true;
    start = *first;
    // Moves the start from the 1st of the first month to the day metering began, so that the idle
    // days before it don't lower the daily averages.
    if (std::optional<DayKey> began = meteringBegan(t)) start = *began;
    // The record runs to the reference date; one that holds later days
    // (read against an earlier date) runs to them.
    DayKey reference{t.reference.year, t.reference.month, t.reference.day};
    end = reference;
    // Where days are kept, the last month's end is left out of account, so a month still running
    // does not stretch the record to days yet to come.
    if (lastKept && end < *lastKept) end = *lastKept;
    if (!lastKept && end < *last) end = *last;
  }

  const Period* month(int year, int m) const {
    auto it = months.find({year, m});
    return it == months.end() ? nullptr : it->second;
  }

  // Whether every day from `first` to `last` is on record: a month that
  // lies wholly inside by its own figures; any other day on or after the
  // first day kept (a month of its own figures whose days before that are
  // gone is not); a month with no figures at all had no traffic. Nothing
  // before the record's start or after its end is on record.
  bool covers(const DayKey& first, const DayKey& last) const {
    if (!any || first < start || end < last) return false;
    int y = first.year, m = first.month;
    for (;;) {
      DayKey m1 = firstOfMonth(y, m), mEnd = lastOfMonth(y, m);
      DayKey from = std::max(first, m1), to = std::min(last, mEnd);
      const Period* p = month(y, m);
      // No figures: no traffic. No file of its own: its days are tables,
      // all kept. A whole month counts by its own figures; of any other,
      // the days must still be kept.
      bool whole = from == m1 && to == mEnd;
      // Say the first day kept is 10 March and March has its own file. A span from 5 March to 30
      // April fails here, because March is cut and its 5th is gone; one from 12 March passes, as
      // does one from 1 March, which takes March whole.
      if (p && hasOwnFile(*p) && !whole && !(firstKept && !(from < *firstKept))) return false;
      if (!(last.year > y || (last.year == y && last.month > m))) break;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
    return true;
  }
};

// The figures of the days from `first` to `last`, summed as summarize sums
// the span from `sumFrom` to `sumTo` (the span as asked for, before it was
// cut to the record: a month wholly inside that counts by its own figures,
// whose kilobytes come from its bytes, so that a summary agrees with the
// totals of the same span).
// The sub-type posts of a span, by the rule that summarize adds the span
// up by: a month of its own figures wholly inside, else the days inside.
uint64_t spanSubTypePosts(const NetworkTraffic& t, const std::optional<DayKey>& from, const std::optional<DayKey>& to,
                          const SubTypePostsOf& postsOf) {
  // A missing end leaves the span open on that side.
  auto inside = [&](const DayKey& d) { return (!from || !(d < *from)) && (!to || !(*to < d)); };
  uint64_t n = 0;
  std::map<std::pair<int, int>, bool> whole;
  for (const auto& m : t.months) {
    // The 31st stands for the end of a month of any length. A span ending on 30 April therefore
    // leaves April to its days, and one ending on "31 April" takes its own figures; sumEnd makes
    // the second out of the first.
    if (hasOwnFile(m) && inside(DayKey{m.year, m.month, 1}) && inside(DayKey{m.year, m.month, 31})) {
      n += postsOf(m);
      whole[{m.year, m.month}] = true;
    }
  }
  // The days of a month already counted whole are passed over, or their posts would be counted
  // twice.
  for (const auto& d : t.days)
    if (inside(DayKey{d.year, d.month, d.day}) && !whole.count({d.year, d.month})) n += postsOf(d);
  return n;
}

// The cut span, first to last, sets the dates, the day count and the coverage; sumFrom to sumTo
// sets what is added up. Both sums must get the same pair, or system posts and sub-type posts
// would cover different days.
SpanFigures figuresOf(const NetworkTraffic& t, const Record& record, const DayKey& first, const DayKey& last,
                      std::optional<DayKey> sumFrom, std::optional<DayKey> sumTo, const SubTypePostsOf& postsOf) {
  SpanFigures f;
  f.first = first;
  f.last = last;
  f.days = daysFrom(first, last);
  f.totals = summarize(t, sumFrom, sumTo).totals;
  f.subTypePosts = spanSubTypePosts(t, sumFrom, sumTo, postsOf);
  f.onRecord = record.covers(first, last);
  return f;
}

// Carries the daily average so far over the remaining days: 300 in 10 days with 20 to go gives 300
// + 600 = 900. With none remaining the figure comes back as it is.
uint64_t estimate(uint64_t soFar, int elapsed, int remaining) {
  if (elapsed <= 0) return soFar;
  return soFar + static_cast<uint64_t>(std::llround(static_cast<double>(soFar) * remaining / elapsed));
}

// Growth from zero has no percentage, so it is put in words. From 50 to 60 gives "+20.0%".
std::string change(uint64_t now, uint64_t before) {
  if (before == 0) return now == 0 ? "no change" : "up from none";
  double pct = (static_cast<double>(now) - static_cast<double>(before)) * 100.0 / static_cast<double>(before);
  return format("%+.1f%%", pct);
}

std::string u(uint64_t v) { return std::to_string(v); }

std::string monthText(int year, int month) { return format("%04d-%02d", year, month); }

std::string average(double v) { return format("%.1f", v); }

}  // namespace

// A month outside 1 to 12 gives 30 instead of reading past the table. February has 29 days in 2000
// and 2024 but 28 in 1900.
int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 30;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Goes through the day number, so month ends and leap days come out right: 1 March 2024 less one
// day is 29 February.
DayKey addDays(const DayKey& day, int days) { return dayOf(number(day) + days); }

std::string dayText(const DayKey& d) { return format("%04d-%02d-%02d", d.year, d.month, d.day); }

// Metering can be dated only when the earliest kept day lies in the first month on record and
// after its 1st. If that month has a file of its own, the file must also show that no posts are
// missing from the kept days.
std::optional<DayKey> meteringBegan(const NetworkTraffic& t) {
  if (t.months.empty() || t.days.empty()) return std::nullopt;
  const Period& first = t.months.front();
  const Period* day = nullptr;
  for (const auto& d : t.days)
    if (!day || DayKey{d.year, d.month, d.day} < DayKey{day->year, day->month, day->day}) day = &d;
  if (day->year != first.year || day->month != first.month || day->day == 1) return std::nullopt;
  DayKey began{day->year, day->month, day->day};
  if (!hasOwnFile(first)) return began;  // the month is its days' tables alone
  if (!first.haveSystems) return std::nullopt;
  uint64_t local = 0, thru = 0;
  for (const auto& d : t.days) {
    if (d.year != first.year || d.month != first.month || !d.haveSystems) continue;
    local += d.totals.localPosts;
    thru += d.totals.thruPosts;
  }
  // If the month's file says 500 posts and its kept days add up to 500, the days before the
  // earliest had no traffic and metering is taken to begin there. If they add up to 420, tables
  // with 80 posts are gone and the beginning is unknown.
  if (local != first.totals.localPosts || thru != first.totals.thruPosts) return std::nullopt;
  return began;
}

TrafficSummary summarizeSpan(const NetworkTraffic& t, std::optional<DayKey> from, std::optional<DayKey> to,
                             const SubTypePostsOf& given) {
  // The default adds up a period's sub-type rows, so traffic gathered without rows needs its own
  // function here, or the posts come out as 0.
  const SubTypePostsOf postsOf = given ? given : SubTypePostsOf(rowPosts);
  TrafficSummary s;
  s.subTypePostsOf = postsOf;
  Record record(t);
  s.meteringBegan = meteringBegan(t);
  if (!record.any) return s;
  DayKey first = from ? std::max(*from, record.start) : record.start;
  DayKey last = to ? std::min(*to, record.end) : record.end;
  // A span wholly outside the record returns before `empty` is cleared, and the printing functions
  // test that flag first.
  if (last < first) return s;
  s.empty = false;
  // The ends are passed on as asked for, not cut. With a reference date of 20 May, a span to 31
  // May is cut to the 20th for its day count, yet still takes May's own figures whole. The span
  // has at least one day here, so the divisions below are sound.
  s.span = figuresOf(t, record, first, last, from, to, postsOf);
  const double days = s.span.days;
  s.chargesPerDay = static_cast<double>(s.span.totals.totalPosts()) / days;
  s.kbytesPerDay = static_cast<double>(s.span.totals.totalKBytes) / days;
  s.subTypePostsPerDay = static_cast<double>(s.span.subTypePosts) / days;

  for (const auto& d : t.days) {
    DayKey k{d.year, d.month, d.day};
    if (k < first || last < k) continue;
    ++s.daysKept;
    // A day without system figures counts as kept but can't be the busiest. Of equal days the
    // first in t.days stays.
    if (d.haveSystems && (!s.busiestDay || d.totals.totalPosts() > s.busiestDay->totals.totalPosts())) s.busiestDay = &d;
  }

  // The span before: as many whole months before a span of whole months,
  // else as many days.
  DayKey beforeFirst, beforeLast = addDays(first, -1);
  // February and March 2024 make months 2 and index 2024 * 12 + 1 - 2 = 24287, which is December
  // 2023, so the span before is December and January.
  if (first.day == 1 && last.day == daysInMonth(last.year, last.month)) {
    int months = (last.year - first.year) * 12 + (last.month - first.month) + 1;
    int index = first.year * 12 + (first.month - 1) - months;
    beforeFirst = firstOfMonth(index / 12, index % 12 + 1);
  } else {
    // For 10 to 19 May, ten days, this gives 30 April to 9 May.
    beforeFirst = addDays(first, -s.span.days);
  }
  // A span that begins before the record is not summed, as a comparison with part of it would
  // mislead; it gets its dates and the reason only.
  if (beforeFirst < record.start) {
    s.before.first = beforeFirst;
    s.before.last = beforeLast;
    s.before.days = daysFrom(beforeFirst, beforeLast);
    s.beforeMissing = s.meteringBegan ? "metering began on " + dayText(*s.meteringBegan)
                                      : "it lies before the first day on record, " + dayText(record.start);
  } else {
    s.before = figuresOf(t, record, beforeFirst, beforeLast, beforeFirst, sumEnd(beforeLast), postsOf);
    if (!s.before.onRecord)
      s.beforeMissing = "its daily figures are no longer kept (the roll-up keeps DAYS_LOGGED days of them)";
  }

  // The month of the span's last day, up to that day.
  MonthToDate& m = s.month;
  m.year = last.year;
  m.month = last.month;
  m.daysInMonth = daysInMonth(m.year, m.month);
  DayKey m1 = firstOfMonth(m.year, m.month), mEnd = lastOfMonth(m.year, m.month);
  m.from = std::max(m1, record.start);
  m.to = last;
  // True when metering began within this month, even on the first day of the asked span.
  m.partial = s.meteringBegan && s.meteringBegan->year == m.year && s.meteringBegan->month == m.month;
  const Period* own = record.month(m.year, m.month);
  DayKey reference{t.reference.year, t.reference.month, t.reference.day};
  bool over = mEnd < reference;
  if (own && hasOwnFile(*own) && (last == mEnd || !(last < reference))) {
    // The month's own figures hold every day of it up to the reference date.
    m.totals = own->totals;
    m.subTypePosts = postsOf(*own);
    m.onRecord = true;
  } else if (!own && !(m.from < record.start) && !(record.end < last)) {
    m.onRecord = true;  // no figures: no traffic
  } else {
    // The span stops short of what the month's own figures include, so only the days up to `last`
    // may count. With a reference date of 20 May and a span to 10 May, the file would bring in ten
    // days too many.
    SpanFigures f = figuresOf(t, record, m.from, last, m.from, last, postsOf);
    m.totals = f.totals;
    m.subTypePosts = f.subTypePosts;
    m.onRecord = f.onRecord;
  }
  m.complete = over && last == mEnd;
  // Counted from the first metered day, so a partial month is not averaged over idle days.
  // Metering from 11 June and a span to 20 June give 10 elapsed and 10 remaining, and 200 posts
  // are estimated at 400.
  int elapsed = daysFrom(m.from, last), remaining = m.complete ? 0 : m.daysInMonth - last.day;
  m.estimatedCharges = estimate(m.totals.totalPosts(), elapsed, remaining);
  m.estimatedKBytes = estimate(m.totals.totalKBytes, elapsed, remaining);
  m.estimatedSubTypePosts = estimate(m.subTypePosts, elapsed, remaining);
  // Months counted from year 0, less one, so that January steps back into the year before: 2024-01
  // gives 24287, which is 2023-12.
  int index = m.year * 12 + (m.month - 1) - 1;
  m.previousYear = index / 12;
  m.previousMonth = index % 12 + 1;
  DayKey p1 = firstOfMonth(m.previousYear, m.previousMonth), pEnd = lastOfMonth(m.previousYear, m.previousMonth);
  m.previousPartial = s.meteringBegan && s.meteringBegan->year == m.previousYear && s.meteringBegan->month == m.previousMonth;
  if (!(pEnd < record.start)) {
    // The dates are cut to the record's start but the sum runs from the 1st, so that a month in
    // which metering began still counts by its own figures.
    SpanFigures f = figuresOf(t, record, std::max(p1, record.start), pEnd, p1, sumEnd(pEnd), postsOf);
    m.previousOnRecord = f.onRecord;
    m.previous = f.totals;
    m.previousSubTypePosts = f.subTypePosts;
  }
  return s;
}

// Gives two members without braces, for the caller to place inside an object.
std::string postsBasisJson() {
  return std::string("\"system_posts\": \"") + kChargesBasis + "\", \"subtype_posts\": \"" + kSubTypePostsBasis + "\"";
}

std::string summaryText(const TrafficSummary& s) {
  if (s.empty) return "Summary: nothing on record in the span\n";
  std::string text;
  const SpanFigures& f = s.span;
  text += format("Span            %s to %s, %d day%s\n", dayText(f.first).c_str(), dayText(f.last).c_str(), f.days,
                 f.days == 1 ? "" : "s");
  if (!f.onRecord) text += "                (not every day of it is on record: daily figures are kept DAYS_LOGGED days)\n";
  text += "Daily average   " + average(s.chargesPerDay) + " system charges, " + average(s.kbytesPerDay) + " KBytes, " +
          average(s.subTypePostsPerDay) + " sub-type posts\n";
  if (s.busiestDay) {
    const Period& d = *s.busiestDay;
    text += format("Busiest day     %04d-%02d-%02d: %llu system charges, %llu KBytes (of %zu day%s kept)\n", d.year,
                   d.month, d.day, static_cast<unsigned long long>(d.totals.totalPosts()),
                   static_cast<unsigned long long>(d.totals.totalKBytes), s.daysKept, s.daysKept == 1 ? "" : "s");
  } else {
    text += "Busiest day     none: no day of the span is kept\n";
  }
  const MonthToDate& m = s.month;
  std::string month = monthText(m.year, m.month) + (m.partial ? " (partial: metering began " + dayText(m.from) + ")" : "");
  if (!m.onRecord) {
    text += "Month to date   " + month + ": not on record\n";
  } else if (m.complete) {
    text += "Month           " + month + ", whole: " + u(m.totals.totalPosts()) + " system charges, " +
            u(m.totals.totalKBytes) + " KBytes, " + u(m.subTypePosts) + " sub-type posts\n";
  } else {
    text += "Month to date   " + month + format(", %d day%s to %s: ", daysFrom(m.from, m.to), daysFrom(m.from, m.to) == 1 ? "" : "s",
                                                dayText(m.to).c_str()) +
            u(m.totals.totalPosts()) + " system charges, " + u(m.totals.totalKBytes) + " KBytes, " +
            u(m.subTypePosts) + " sub-type posts\n";
    text += "Estimate        for the whole month (an estimate, at the daily average so far): " +
            u(m.estimatedCharges) + " system charges, " + u(m.estimatedKBytes) + " KBytes, " +
            u(m.estimatedSubTypePosts) + " sub-type posts\n";
  }
  if (m.previousOnRecord) {
    // A running month is compared by its estimate, since its posts so far would look like a fall
    // beside a whole month.
    uint64_t now = m.complete ? m.totals.totalPosts() : m.estimatedCharges;
    text += "Month before    " + monthText(m.previousYear, m.previousMonth) + (m.previousPartial ? " (partial)" : "") +
            ": " + u(m.previous.totalPosts()) + " system charges, " + u(m.previous.totalKBytes) + " KBytes; " +
            (m.complete ? "this month " : "the estimate ") + change(now, m.previous.totalPosts()) + "\n";
  }
  const SpanFigures& b = s.before;
  if (b.onRecord) {
    text += "Before          " + dayText(b.first) + " to " + dayText(b.last) + ": " + u(b.totals.totalPosts()) +
            " system charges, " + u(b.totals.totalKBytes) + " KBytes; change " + change(f.totals.totalPosts(), b.totals.totalPosts()) +
            " in system charges, " + change(f.totals.totalKBytes, b.totals.totalKBytes) + " in KBytes\n";
  } else {
    // summarizeSpan sets beforeMissing wherever it leaves the span before off record, so there is
    // a reason to print.
    text += "Before          " + dayText(b.first) + " to " + dayText(b.last) + ": not on record; " + s.beforeMissing + "\n";
  }
  return text;
}

namespace {

std::string totalsJson(const SystemTotals& t, uint64_t subTypePosts) {
  return format("\"system_posts\": %llu, \"kbytes\": %llu, \"subtype_posts\": %llu",
                static_cast<unsigned long long>(t.totalPosts()), static_cast<unsigned long long>(t.totalKBytes),
                static_cast<unsigned long long>(subTypePosts));
}

// Escapes nothing, so it suits only texts such as the dates and months passed to it here.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string summaryJson(const TrafficSummary& s) {
  // An empty summary has this one member, so a reader must test it before looking for the others.
  if (s.empty) return "{\"empty\": true}";
  const SpanFigures& f = s.span;
  std::string j = "{\"empty\": false, \"first\": " + quoted(dayText(f.first)) + ", \"last\": " + quoted(dayText(f.last)) +
                  ", \"days\": " + std::to_string(f.days) + ", \"on_record\": " + (f.onRecord ? "true" : "false") +
                  ", " + totalsJson(f.totals, f.subTypePosts) +
                  format(", \"daily_average\": {\"system_posts\": %.2f, \"kbytes\": %.2f, \"subtype_posts\": %.2f}",
                         s.chargesPerDay, s.kbytesPerDay, s.subTypePostsPerDay) +
                  ", \"days_kept\": " + std::to_string(s.daysKept) + ", \"busiest_day\": ";
  if (s.busiestDay) {
    const Period& d = *s.busiestDay;
    // Counts with the function kept in the summary, so the day's sub-type posts follow the same
    // rule as the span's.
    j += format("{\"day\": \"%04d-%02d-%02d\", ", d.year, d.month, d.day) + totalsJson(d.totals, s.subTypePostsOf(d)) + "}";
  } else {
    j += "null";
  }
  const MonthToDate& m = s.month;
  j += ", \"month_to_date\": {\"month\": " + quoted(monthText(m.year, m.month)) + ", \"from\": " + quoted(dayText(m.from)) +
       ", \"to\": " + quoted(dayText(m.to)) + ", \"on_record\": " + (m.onRecord ? "true" : "false") +
       ", \"partial\": " + (m.partial ? "true" : "false") + ", \"complete\": " + (m.complete ? "true" : "false") + ", " +
       totalsJson(m.totals, m.subTypePosts) + ", \"estimate\": " +
       (m.onRecord && !m.complete
            ? format("{\"system_posts\": %llu, \"kbytes\": %llu, \"subtype_posts\": %llu}",
                     static_cast<unsigned long long>(m.estimatedCharges),
                     static_cast<unsigned long long>(m.estimatedKBytes),
                     static_cast<unsigned long long>(m.estimatedSubTypePosts))
            : std::string("null")) +
       ", \"month_before\": " +
       (m.previousOnRecord ? "{\"month\": " + quoted(monthText(m.previousYear, m.previousMonth)) +
                                 ", \"partial\": " + (m.previousPartial ? "true" : "false") + ", " +
                                 totalsJson(m.previous, m.previousSubTypePosts) + "}"
                           : std::string("null")) +
       "}";
  const SpanFigures& b = s.before;
  j += ", \"before\": {\"first\": " + quoted(dayText(b.first)) + ", \"last\": " + quoted(dayText(b.last)) +
       ", \"on_record\": " + (b.onRecord ? "true" : "false");
  if (b.onRecord) {
    // In percent; null against nothing.
    auto percent = [](uint64_t now, uint64_t before) {
      if (before == 0) return std::string("null");
      return format("%.1f", (static_cast<double>(now) - static_cast<double>(before)) * 100.0 / static_cast<double>(before));
    };
    j += ", " + totalsJson(b.totals, b.subTypePosts) + ", \"change_percent\": {\"system_posts\": " +
         percent(f.totals.totalPosts(), b.totals.totalPosts()) + ", \"kbytes\": " +
         percent(f.totals.totalKBytes, b.totals.totalKBytes) + "}";
  } else {
    // Goes in unescaped, which works because the reasons summarizeSpan writes hold no quotes or
    // backslashes.
    j += ", \"why_not\": \"" + s.beforeMissing + "\"";
  }
  j += "}, \"metering_began\": " + (s.meteringBegan ? quoted(dayText(*s.meteringBegan)) : std::string("null")) + "}";
  return j;
}

}  // namespace tarvelin::viewer
