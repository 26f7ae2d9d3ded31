// The histories of keys: from the periods' rows, and read again for
// traffic gathered without them, the two alike point for point.
#include "viewer/history.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/posix_platform.h"
#include "support/history_host.h"
#include "support/traffic_builder.h"
#include "viewer/summaries.h"

namespace tarvelin::viewer {
namespace {

using tarvelin::testing::HistoryHost;
using tarvelin::testing::TempHost;
using tarvelin::testing::subRec;
using tarvelin::testing::sysRec;

platform::DateTime today() {
  platform::DateTime d;
  d.year = 2025;
  d.month = 3;
  d.day = 20;
  return d;
}

void expectSame(const KeyHistory& a, const KeyHistory& b) {
  ASSERT_EQ(a.days.size(), b.days.size());
  ASSERT_EQ(a.months.size(), b.months.size());
  for (auto [x, y] : {std::pair{&a.days, &b.days}, std::pair{&a.months, &b.months}}) {
    for (size_t i = 0; i < x->size(); ++i) {
      const HistoryPoint &p = (*x)[i], &q = (*y)[i];
      EXPECT_EQ(p.period->year * 10000 + p.period->month * 100 + p.period->day,
                q.period->year * 10000 + q.period->month * 100 + q.period->day);
      EXPECT_EQ(p.posts, q.posts) << i;
      EXPECT_EQ(p.figures, q.figures) << i;
      EXPECT_EQ(p.dest, q.dest) << i;
    }
  }
}

// The histories read again (readPeriodDetails) are those the kept rows give,
// key by key.
void expectSameAsTheRows(const NetworkTraffic& withRows, const PeriodDetails& read,
                         const std::vector<uint16_t>& systems, const std::vector<std::string>& subTypes) {
  std::vector<KeyHistory> fromRows = systemHistories(withRows, systems);
  std::vector<KeyHistory> fromRowsSubs = subTypeHistories(withRows, subTypes);
  ASSERT_EQ(read.systems.size(), systems.size());
  ASSERT_EQ(read.subTypes.size(), subTypes.size());
  for (size_t i = 0; i < systems.size(); ++i) {
    SCOPED_TRACE(systems[i]);
    expectSame(fromRows[i], read.systems[i]);
  }
  for (size_t i = 0; i < subTypes.size(); ++i) {
    SCOPED_TRACE(subTypes[i]);
    expectSame(fromRowsSubs[i], read.subTypes[i]);
  }
}

TEST(History, ReadAgainItIsTheHistoryOfTheRows) {
  TempHost host;
  HistoryHost laid(host);
  platform::PosixPlatform os;
  Problems kept, dropped;
  NetworkTraffic withRows = gatherTraffic(os, host.path("NET"), today(), kept, PeriodRows::Keep);
  NetworkTraffic without = gatherTraffic(os, host.path("NET"), today(), dropped, PeriodRows::Drop);
  ASSERT_TRUE(kept.empty());
  const std::vector<uint16_t> systems{2, 1, 400, 9999};  // 9999: never on record
  const std::vector<std::string> subTypes{"12", "K\x84YT", "NONE"};
  PeriodDetails read = readPeriodDetails(os, without, systems, subTypes);
  expectSameAsTheRows(withRows, read, systems, subTypes);
  if (::testing::Test::HasFatalFailure()) return;
  // Forty days and two months, every one of them on record for each key.
  EXPECT_EQ(read.systems[0].days.size(), 40u);
  EXPECT_EQ(read.systems[0].months.size(), 2u);
  EXPECT_EQ(read.systems[3].days.back().posts, 0u);
  // The day of the spike, and the sub-type posts of every period.
  EXPECT_EQ(read.systems[0].days[30].posts, 45u);
  for (const auto* list : {&without.days, &without.months}) {
    for (size_t i = 0; i < list->size(); ++i) {
      const Period& p = (*list)[i];
      const Period& q = (list == &without.days ? withRows.days : withRows.months)[i];
      uint64_t posts = 0;
      for (const auto& r : q.subTypes) posts += r.msgs;
      EXPECT_EQ(read.subTypePosts.at(&p), posts);
    }
  }
  // The summary is the same either way.
  TrafficSummary a = summarizeSpan(withRows, DayKey{2025, 3, 1}, std::nullopt);
  TrafficSummary b = summarizeSpan(without, DayKey{2025, 3, 1}, std::nullopt,
                                   [&](const Period& p) { return read.subTypePosts.at(&p); });
  EXPECT_EQ(a.span.subTypePosts, b.span.subTypePosts);
  EXPECT_EQ(a.span.totals, b.span.totals);
  EXPECT_EQ(a.month.estimatedSubTypePosts, b.month.estimatedSubTypePosts);
  EXPECT_GT(a.span.subTypePosts, 0u);
}

// The keys followed are looked up by halving only in tables whose keys
// ascend; a damaged table (keys out of order, one of them twice) is read
// through, every record of a key counted, as the rows have them.
TEST(History, ReadAgainADamagedTableIsReadThrough) {
  TempHost host;
  host.makeDir("NET");
  host.write("NET/COND0318.DAT", sysRec(2, 1, 100, 0, 0) + sysRec(5, 2, 200, 1, 50) + sysRec(9, 4, 400, 0, 0));
  host.write("NET/SUBD0318.DAT", subRec("ALF", 1, 3) + subRec("MID", 2, 4) + subRec("ZED", 1, 5));
  host.write("NET/COND0319.DAT", sysRec(9, 1, 10, 0, 0) + sysRec(5, 3, 30, 0, 0) + sysRec(2, 1, 10, 0, 0) +
                                     sysRec(5, 7, 70, 2, 20));
  host.write("NET/SUBD0319.DAT", subRec("ZED", 1, 1) + subRec("MID", 3, 6) + subRec("ALF", 1, 2) + subRec("MID", 2, 1));
  platform::PosixPlatform os;
  Problems kept, dropped;
  NetworkTraffic withRows = gatherTraffic(os, host.path("NET"), today(), kept, PeriodRows::Keep);
  NetworkTraffic without = gatherTraffic(os, host.path("NET"), today(), dropped, PeriodRows::Drop);
  EXPECT_EQ(without.unorderedTables, (std::set<std::string>{"COND0319.DAT", "SUBD0319.DAT"}));
  const std::vector<uint16_t> systems{5, 2, 7};
  const std::vector<std::string> subTypes{"MID", "ALF", "NONE"};
  PeriodDetails read = readPeriodDetails(os, without, systems, subTypes);
  expectSameAsTheRows(withRows, read, systems, subTypes);
  if (::testing::Test::HasFatalFailure()) return;
  // System 5 twice on the 19th, MID twice: both records count.
  ASSERT_EQ(read.systems[0].days.size(), 2u);
  EXPECT_EQ(read.systems[0].days[1].posts, 12u);
  EXPECT_EQ(read.subTypes[0].days[1].posts, 7u);
  EXPECT_EQ(read.subTypes[1].days[0].posts, 3u);
  EXPECT_EQ(read.subTypePosts.at(&without.days[1]), 10u);
}

TEST(History, ASpanKeepsItsDaysAndTheMonthsItTouches) {
  TempHost host;
  HistoryHost laid(host);
  platform::PosixPlatform os;
  Problems problems;
  NetworkTraffic t = gatherTraffic(os, host.path("NET"), today(), problems);
  KeyHistory h = systemHistories(t, {3}, DayKey{2025, 2, 27}, DayKey{2025, 3, 2}).front();
  ASSERT_EQ(h.days.size(), 4u);
  EXPECT_EQ(h.days.front().period->day, 27);
  EXPECT_EQ(h.days.back().period->day, 2);
  ASSERT_EQ(h.months.size(), 2u);
  // System 3 sends 1 or 2 through posts a day.
  for (const HistoryPoint& p : h.days) {
    EXPECT_EQ(p.figures.localPosts, 0u);
    EXPECT_GE(p.figures.thruPosts, 1u);
  }
  EXPECT_EQ(subTypeKeyOf(t, "K\xC3\xA4YT"), "K\x84YT");
  EXPECT_EQ(subTypeKeyOf(t, "NONE"), "NONE");
}

}  // namespace
}  // namespace tarvelin::viewer
