// What the analysis of packet files counted into the day's tables, read back
// as plain values: the counting tests go through analyzePacketFile and look
// at its result here, in one place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "stats/daily_state.h"

namespace tarvelin::testing {

// A sub-type record: its name, the dest of its latest post, its count.
using SubTypeCount = std::tuple<std::string, uint8_t, uint16_t>;
// A system record: the system, its local posts and bytes, its through posts
// and bytes.
using SystemCount = std::tuple<uint16_t, uint32_t, uint32_t, uint32_t, uint32_t>;

struct CountedPosts {
  std::vector<SubTypeCount> subTypes;  // by name
  std::vector<SystemCount> systems;    // by system
};

// The records the day's tables hold now, in order.
inline CountedPosts countedPosts(const DailyTables& daily) {
  CountedPosts got;
  for (const auto& r : daily.subTypes.table.records())
    got.subTypes.emplace_back(std::string(r.name.text()), r.dest, r.count);
  for (const auto& r : daily.systems.table.records())
    got.systems.emplace_back(r.system, r.localPosts, r.localBytes, r.thruPosts, r.thruBytes);
  std::sort(got.subTypes.begin(), got.subTypes.end());
  std::sort(got.systems.begin(), got.systems.end());
  return got;
}

}  // namespace tarvelin::testing
