// Test helpers over the production record codec (stats/traffic_records.h):
// a whole table's file image made by each record's own encode, back to
// back. Fixtures that must not depend on the codec are built with
// traffic_builder.h instead.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "stats/traffic_records.h"

namespace tarvelin::testing {

// The file image of a table: every record's encode, in order.
template <typename Record>
std::vector<uint8_t> tableImageOf(std::span<const Record> records) {
  std::vector<uint8_t> out(records.size() * Record::kSize);
  std::span<uint8_t> image(out);
  for (size_t i = 0; i < records.size(); ++i) records[i].encode(image.subspan(i * Record::kSize));
  return out;
}
inline std::vector<uint8_t> encodeSubTraffic(std::span<const SubTrafficRecord> records) {
  return tableImageOf(records);
}
inline std::vector<uint8_t> encodeSystemTraffic(std::span<const SystemTrafficRecord> records) {
  return tableImageOf(records);
}

}  // namespace tarvelin::testing
