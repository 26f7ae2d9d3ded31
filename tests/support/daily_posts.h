// Test helpers for the daily traffic tables (stats/daily_tables.h): one post
// counted at a time, and one table saved on its own. The run counts a packet
// file's posts at once (addTally, through addSubTypePosts and
// addSystemPosts) and saves both tables together (saveDayTables); these are
// those entry points for a single post or a single table, so that a test can
// state its case post by post.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/short_key.h"
#include "platform/platform.h"
#include "core/network_view.h"
#include "stats/daily_state.h"
#include "stats/daily_tables.h"
#include "stats/traffic_records.h"
#include "stats/traffic_tally.h"

namespace tarvelin::testing {

// One post of sub-type `name` (a longer text than 7 characters is cut)
// whose destination was `dest`: its record's count grows by 1, wrapping,
// and its dest becomes `dest`.
inline void recordSubTypePost(DailyTables& tables, platform::Platform& os, const NetworkView& network,
                              std::string_view name, uint8_t dest) {
  addSubTypePosts(tables, os, network, name, 1, dest);
}

// `system` charged with one post of `bytes` bytes, as through traffic when
// `through` is set and as local traffic otherwise.
inline void recordSystemPost(DailyTables& tables, platform::Platform& os, const NetworkView& network,
                             uint16_t system, uint32_t bytes, bool through) {
  SystemTrafficRecord add;
  add.system = system;
  (through ? add.thruPosts : add.localPosts) = 1;
  (through ? add.thruBytes : add.localBytes) = bytes;
  addSystemPosts(tables, os, network, add);
}

// One post of sub-type `name` (cut to 7 characters) into a packet file's
// tally, keyed as the classification keys it.
inline void subTypePost(TrafficTally& tally, std::string_view name, uint8_t dest) {
  tally.subTypePostKey(shortTextKey(name.substr(0, SubTrafficRecord::kNameMax)), dest);
}

// One of the day's tables saved alone: saveDayTables asked for that table
// only. True when it is written (or nothing needed writing).
inline bool saveSubTypeTable(DailyTables& tables, platform::Platform& os, const NetworkView& network,
                             long long* refusedSize = nullptr) {
  return saveDayTables(tables, os, network, true, false, refusedSize).subTypes;
}
inline bool saveSystemTable(DailyTables& tables, platform::Platform& os, const NetworkView& network,
                            long long* refusedSize = nullptr) {
  return saveDayTables(tables, os, network, false, true, refusedSize).systems;
}

}  // namespace tarvelin::testing
