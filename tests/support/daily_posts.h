// Test helpers for the daily traffic tables (stats/daily_tables.h): one post
// counted at a time, and one table saved on its own. The run counts a packet
// file's posts at once (a TrafficTally added by addTally) and saves both
// tables together (saveDayTables); these go through those entry points with
// a single post or a single table, so that a test can state its case post
// by post.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/network_view.h"
#include "platform/platform.h"
#include "stats/daily_state.h"
#include "stats/daily_tables.h"
#include "stats/traffic_records.h"
#include "stats/traffic_tally.h"

namespace tarvelin::testing {

// One post of sub-type `name` (a longer text than 7 characters is cut) into
// a packet file's tally, whose destination was `dest`.
inline void subTypePost(TrafficTally& tally, std::string_view name, uint8_t dest) {
  tally.subTypes.add(SubTrafficRecord{SubTypeName(name), dest, 1});
}

// One post of sub-type `name` whose destination was `dest`, as a packet
// file of that one post adds it: its record's count grows by 1, wrapping,
// and its dest becomes `dest`.
inline void recordSubTypePost(DailyTables& tables, platform::Platform& os, const NetworkView& network,
                              std::string_view name, uint8_t dest) {
  TrafficTally tally;
  subTypePost(tally, name, dest);
  addTally(tables, os, network, tally);
}

// `system` charged with one post of `bytes` bytes, as through traffic when
// `through` is set and as local traffic otherwise.
inline void recordSystemPost(DailyTables& tables, platform::Platform& os, const NetworkView& network,
                             uint16_t system, uint32_t bytes, bool through) {
  TrafficTally tally;
  tally.systems.add(systemCharge(system, bytes, through));
  addTally(tables, os, network, tally);
}

// One of the day's tables saved alone: saveDayTables asked for that table
// only. True when it is written (or nothing needed writing).
inline bool saveSubTypeTable(DailyTables& tables, platform::Platform& os, const NetworkView& network,
                             long long* refusedSize = nullptr) {
  DaySave saved = saveDayTables(tables, os, network, true, false);
  if (refusedSize && saved.refusedSize >= 0) *refusedSize = saved.refusedSize;
  return saved.subTypes;
}
inline bool saveSystemTable(DailyTables& tables, platform::Platform& os, const NetworkView& network,
                            long long* refusedSize = nullptr) {
  DaySave saved = saveDayTables(tables, os, network, false, true);
  if (refusedSize && saved.refusedSize >= 0) *refusedSize = saved.refusedSize;
  return saved.systems;
}

}  // namespace tarvelin::testing
