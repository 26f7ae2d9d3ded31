// The plain model of a table's sum, beside the indexed Table::add it checks:
// a linear search for the first record of the key; counts added, wrapping;
// a sub-type's dest the latest; a new key appended. The unit tests and the
// table fuzz target both compare against it.
#pragma once

#include <cstdint>
#include <vector>

#include "stats/traffic_records.h"

namespace tarvelin::testing {

inline void addByLinearSearch(std::vector<SubTrafficRecord>& table, const SubTrafficRecord& add) {
  for (auto& r : table) {
    if (r.name.text() == add.name.text()) {
      r.count = static_cast<uint16_t>(r.count + add.count);
      r.dest = add.dest;
      return;
    }
  }
  table.push_back(add);
}

inline void addByLinearSearch(std::vector<SystemTrafficRecord>& table, const SystemTrafficRecord& add) {
  for (auto& r : table) {
    if (r.system == add.system) {
      r.localPosts += add.localPosts;
      r.localBytes += add.localBytes;
      r.thruPosts += add.thruPosts;
      r.thruBytes += add.thruBytes;
      return;
    }
  }
  table.push_back(add);
}

}  // namespace tarvelin::testing
