// The figures a sysop reads first about a span of days: the daily average,
// the busiest day, the month to date with an estimate for the whole month,
// and the change against the same span before. Worked out from what the
// gathered traffic holds (NetworkTraffic): the daily figures that are kept,
// the months of their own tables or reports, and the rule that the days
// kept run up to the reference date without a gap (a day without files
// had no traffic). Where a span's figures are not all on record the
// summary says so instead of guessing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "viewer/network_traffic.h"

namespace tarvelin::viewer {

// A period's sub-type posts.
using SubTypePostsOf = std::function<uint64_t(const Period&)>;

// The figures of a span of whole days.
struct SpanFigures {
  DayKey first, last;
  int days = 0;  // calendar days, both ends included; 0 for no span
  SystemTotals totals;  // the system charges and their kilobytes
  uint64_t subTypePosts = 0;
  bool onRecord = false;  // every day of the span is on record
};

struct MonthToDate {
  int year = 0, month = 0;
  DayKey from, to;  // the days counted: the month's first (or metering's) to the span's last
  int daysInMonth = 0;
  SystemTotals totals;
  uint64_t subTypePosts = 0;
  bool onRecord = false;
  bool partial = false;   // metering began within the month, on `from`
  bool complete = false;  // the month is over and counted whole: no estimate
  // The whole month's figures as estimated: what is counted so far, and
  // for each day still to come the daily average so far.
  uint64_t estimatedCharges = 0, estimatedKBytes = 0, estimatedSubTypePosts = 0;
  // The month before, whole, when it is on record.
  int previousYear = 0, previousMonth = 0;
  bool previousOnRecord = false;
  bool previousPartial = false;
  SystemTotals previous;
  uint64_t previousSubTypePosts = 0;
};

struct TrafficSummary {
  bool empty = true;  // no day of the span lies within what is on record
  SpanFigures span;
  double chargesPerDay = 0, kbytesPerDay = 0, subTypePostsPerDay = 0;
  // The busiest of the days kept in the span, by system charges (the
  // earlier of two alike); null when none is kept.
  const Period* busiestDay = nullptr;
  size_t daysKept = 0;  // days of the span with daily figures
  MonthToDate month;    // the month of the span's last day
  SpanFigures before;   // the same span directly before (whole months before whole months)
  std::string beforeMissing;  // why `before` is not on record
  // The first day of metering, when the days kept show that it began
  // after the first day of the first month on record.
  std::optional<DayKey> meteringBegan;
  SubTypePostsOf subTypePostsOf;  // as the summary took them
};

// The first day on record as metering's start: the first day kept, when
// the first month on record holds no traffic that its days kept do not
// (the month began before metering did). None otherwise.
std::optional<DayKey> meteringBegan(const NetworkTraffic& traffic);

// The summary of the days from `from` to `to` (either end open: from the
// first day on record, to the reference date), cut to what lies within
// the record. The sub-type posts of a period come from `subTypePosts`, or
// without it from the period's rows (PeriodRows::Keep). The periods are
// referred to, not copied.
TrafficSummary summarizeSpan(const NetworkTraffic& traffic, std::optional<DayKey> from, std::optional<DayKey> to,
                             const SubTypePostsOf& subTypePosts = {});

// The days of a month (Gregorian).
int daysInMonth(int year, int month);
// The day `days` after (before, when negative) `day`.
DayKey addDays(const DayKey& day, int days);
std::string dayText(const DayKey& day);  // YYYY-MM-DD

// The summary as `top` prints it: lines ending in LF, after the headline.
std::string summaryText(const TrafficSummary& summary);
// The summary as one JSON object (no line break), for `top --json`.
std::string summaryJson(const TrafficSummary& summary);

// What the post counts count, for every view that shows them.
inline constexpr const char* kChargesBasis =
    "system charges: one for each system a post is charged to, so a post charged to several systems counts "
    "once for each";
inline constexpr const char* kSubTypePostsBasis = "sub-type posts: each post counted once, under its sub-type";
// The same as a JSON object's members (no braces).
std::string postsBasisJson();

}  // namespace tarvelin::viewer
