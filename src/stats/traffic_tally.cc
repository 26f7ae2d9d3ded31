#include "stats/traffic_tally.h"

#include "common/short_key.h"
#include "stats/daily_tables.h"

namespace tarvelin {

void TrafficTally::subTypePost(std::string_view name, uint8_t dest) {
  const uint64_t key = shortTextKey(name.substr(0, SubTrafficRecord::kNameMax));
  auto found = subTypeAt_.find(key);
  if (found != subTypeAt_.end()) {
    SubType& s = subTypes_[found->second];
    ++s.count;
    s.dest = dest;
    return;
  }
  subTypes_.push_back(SubType{key, 1, dest});
  subTypeAt_.emplace(key, static_cast<uint32_t>(subTypes_.size() - 1));
}

void TrafficTally::systemPost(uint16_t system, uint32_t bytes, bool through) {
  if (systemAt_.empty()) systemAt_.assign(65536, -1);
  int32_t& at = systemAt_[system];
  if (at < 0) {
    SystemTrafficRecord add;
    add.system = system;
    systems_.push_back(add);
    at = static_cast<int32_t>(systems_.size() - 1);
  }
  SystemTrafficRecord& r = systems_[static_cast<size_t>(at)];
  if (through) {
    r.thruPosts += 1;
    r.thruBytes += bytes;
  } else {
    r.localPosts += 1;
    r.localBytes += bytes;
  }
}

void TrafficTally::clear() {
  for (const auto& r : systems_) systemAt_[r.system] = -1;
  systems_.clear();
  subTypes_.clear();
  subTypeAt_.clear();
}

void addTally(DailyTables& tables, platform::Platform& os, const NetworkView& network,
              const TrafficTally& tally) {
  for (const auto& s : tally.subTypes()) {
    char name[8];
    size_t length = static_cast<size_t>(s.key >> 56);
    for (size_t i = 0; i < length; ++i) name[i] = static_cast<char>(s.key >> (8 * i));
    addSubTypePosts(tables, os, network, std::string_view(name, length), s.count, s.dest);
  }
  for (const auto& r : tally.systems()) addSystemPosts(tables, os, network, r);
}

}  // namespace tarvelin
