// The summary of a span over traffic laid out by hand: when metering began,
// what is on record, the month to date and its estimate, the span before.
#include "viewer/summaries.h"

#include <gtest/gtest.h>

#include "common/format.h"

namespace tarvelin::viewer {
namespace {

// A day's report or a month's report of one system's posts (1 KB each).
Period period(int y, int m, int d, uint64_t local, uint64_t thru, bool ownFile = true) {
  Period p;
  p.year = y;
  p.month = m;
  p.day = d;
  p.haveSystems = true;
  p.totals.bytesKnown = false;
  p.totals.localPosts = local;
  p.totals.thruPosts = thru;
  p.totals.localKBytes = local;
  p.totals.thruKBytes = thru;
  p.totals.totalKBytes = local + thru;
  SystemRow row;
  static_cast<SystemTotals&>(row) = p.totals;
  row.system = 2;
  p.systems.push_back(row);
  p.haveSubTypes = true;
  p.subTypes.push_back({"1", local, 1});
  p.sources.push_back(d ? format("COND%02d%02d.LOG", m, d)
                        : ownFile ? format("CONM%02d%02d.LOG", m, y % 100) : format("COND%02d01.DAT", m));
  p.pending = !ownFile;
  return p;
}

NetworkTraffic traffic(int refY, int refM, int refD) {
  NetworkTraffic t;
  t.reference.year = refY;
  t.reference.month = refM;
  t.reference.day = refD;
  return t;
}

// Days from `first` to `last` of one month, `posts` local posts each.
void addDays(NetworkTraffic& t, int y, int m, int first, int last, uint64_t posts) {
  for (int d = first; d <= last; ++d) t.days.push_back(period(y, m, d, posts, 0));
}

struct BeganCase {
  const char* name;
  uint64_t monthPosts;  // February's own figures; its days from the 20th hold 9 x 2
  int firstDay;
  bool ownFile;
  bool began;
};

class MeteringBegan : public ::testing::TestWithParam<BeganCase> {};

TEST_P(MeteringBegan, OnlyWhenTheDaysKeptHoldTheWholeFirstMonth) {
  const BeganCase& c = GetParam();
  NetworkTraffic t = traffic(2025, 3, 5);
  t.months.push_back(period(2025, 2, 0, c.monthPosts, 0, c.ownFile));
  t.months.push_back(period(2025, 3, 0, 8, 0));
  addDays(t, 2025, 2, c.firstDay, 28, 2);
  addDays(t, 2025, 3, 1, 5, 2);
  std::optional<DayKey> began = meteringBegan(t);
  EXPECT_EQ(began.has_value(), c.began);
  if (began && c.began) {
    EXPECT_EQ(*began, (DayKey{2025, 2, c.firstDay}));
  }
  TrafficSummary s = summarizeSpan(t, std::nullopt, std::nullopt);
  // The record starts with metering, or with the first month's first day.
  EXPECT_EQ(s.span.first, (DayKey{2025, 2, c.began ? c.firstDay : 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeteringBegan,
    ::testing::Values(BeganCase{"DaysHoldTheMonth", 18, 20, true, true},
                      BeganCase{"TheMonthHoldsMoreThanItsDaysKept", 50, 20, true, false},
                      BeganCase{"TheFirstDayKeptIsTheFirst", 56, 1, true, false},
                      BeganCase{"AMonthOfDayTablesAlone", 18, 20, false, true}),
    [](const ::testing::TestParamInfo<BeganCase>& param) { return std::string(param.param.name); });

TEST(Summaries, AverageBusiestDayAndTheEstimate) {
  // March 1 to 20 kept, 5 posts a day and 40 on the 11th; the reference is
  // the 20th: 20 days so far, 11 to come.
  NetworkTraffic t = traffic(2025, 3, 20);
  t.months.push_back(period(2025, 3, 0, 5 * 19 + 40, 0));
  addDays(t, 2025, 3, 1, 20, 5);
  t.days[10] = period(2025, 3, 11, 40, 0);
  TrafficSummary s = summarizeSpan(t, DayKey{2025, 3, 1}, std::nullopt);
  ASSERT_FALSE(s.empty);
  EXPECT_EQ(s.span.days, 20);
  EXPECT_EQ(s.span.totals.totalPosts(), 135u);
  EXPECT_DOUBLE_EQ(s.chargesPerDay, 135.0 / 20);
  ASSERT_NE(s.busiestDay, nullptr);
  EXPECT_EQ(s.busiestDay->day, 11);
  EXPECT_EQ(s.daysKept, 20u);
  EXPECT_TRUE(s.month.onRecord);
  EXPECT_FALSE(s.month.complete);
  EXPECT_EQ(s.month.totals.totalPosts(), 135u);
  EXPECT_EQ(s.month.estimatedCharges, 135u + 74u);  // 135 / 20 x 11 = 74.25
  EXPECT_FALSE(s.month.previousOnRecord);            // February lies before the record
}

TEST(Summaries, AMonthThatIsOverCountsWholeWithoutAnEstimate) {
  NetworkTraffic t = traffic(2025, 4, 2);
  t.months.push_back(period(2025, 2, 0, 28, 0));
  t.months.push_back(period(2025, 3, 0, 62, 0));
  t.months.push_back(period(2025, 4, 0, 2, 0));
  addDays(t, 2025, 3, 26, 31, 2);
  addDays(t, 2025, 4, 1, 2, 1);
  TrafficSummary s = summarizeSpan(t, DayKey{2025, 3, 1}, DayKey{2025, 3, 31});
  EXPECT_TRUE(s.span.onRecord);
  EXPECT_EQ(s.span.totals.totalPosts(), 62u);
  EXPECT_TRUE(s.month.complete);
  EXPECT_EQ(s.month.estimatedCharges, 62u);
  // A whole month against the whole month before, by its own figures.
  EXPECT_EQ(s.before.first, (DayKey{2025, 2, 1}));
  EXPECT_EQ(s.before.last, (DayKey{2025, 2, 28}));
  EXPECT_TRUE(s.before.onRecord);
  EXPECT_EQ(s.before.totals.totalPosts(), 28u);
}

TEST(Summaries, DaysNoLongerKeptAreNotOnRecordAndAMonthWithoutFiguresHadNoTraffic) {
  // January and March on record, no file of February (no traffic); March's
  // days kept from the 10th.
  NetworkTraffic t = traffic(2025, 3, 20);
  t.months.push_back(period(2025, 1, 0, 31, 0));
  t.months.push_back(period(2025, 3, 0, 40, 0));
  addDays(t, 2025, 3, 10, 20, 2);
  TrafficSummary late = summarizeSpan(t, DayKey{2025, 3, 15}, DayKey{2025, 3, 20});
  EXPECT_TRUE(late.span.onRecord);
  EXPECT_EQ(late.before.first, (DayKey{2025, 3, 9}));
  EXPECT_FALSE(late.before.onRecord);  // the 9th is gone
  EXPECT_NE(late.beforeMissing.find("no longer kept"), std::string::npos);
  TrafficSummary february = summarizeSpan(t, DayKey{2025, 2, 1}, DayKey{2025, 2, 28});
  EXPECT_TRUE(february.span.onRecord);
  EXPECT_EQ(february.span.totals.totalPosts(), 0u);
  EXPECT_TRUE(february.before.onRecord);
  EXPECT_EQ(february.before.totals.totalPosts(), 31u);
  // Nothing before the record: not on record, and why.
  TrafficSummary january = summarizeSpan(t, DayKey{2025, 1, 1}, DayKey{2025, 1, 31});
  EXPECT_FALSE(january.before.onRecord);
  EXPECT_NE(january.beforeMissing.find("before the first day on record, 2025-01-01"), std::string::npos);
  // A span wholly outside the record.
  EXPECT_TRUE(summarizeSpan(t, DayKey{2024, 1, 1}, DayKey{2024, 12, 31}).empty);
}

TEST(Summaries, DaysCountAcrossMonthsAndYears) {
  EXPECT_EQ(addDays(DayKey{2024, 12, 31}, 1), (DayKey{2025, 1, 1}));
  EXPECT_EQ(addDays(DayKey{2024, 3, 1}, -1), (DayKey{2024, 2, 29}));
  EXPECT_EQ(addDays(DayKey{2025, 3, 1}, -40), (DayKey{2025, 1, 20}));
  EXPECT_EQ(daysInMonth(2100, 2), 28);
  EXPECT_EQ(daysInMonth(2000, 2), 29);
}

}  // namespace
}  // namespace tarvelin::viewer
