#include "stats/traffic_tally.h"

#include "common/short_key.h"
#include "stats/daily_tables.h"

namespace tarvelin {

void TrafficTally::grow() {
  size_t size = slotKey_.empty() ? 256 : 2 * slotKey_.size();
  slotKey_.assign(size, 0);
  slotAt_.assign(size, 0);
  for (uint32_t i = 0; i < subTypes_.size(); ++i) {
    size_t at = slotFor(subTypes_[i].key);
    slotKey_[at] = subTypes_[i].key + 1;
    slotAt_[at] = i;
  }
}

void TrafficTally::addSubType(uint64_t key, uint8_t dest, size_t at) {
  subTypes_.push_back(SubType{key, 1, dest});
  slotKey_[at] = key + 1;
  slotAt_[at] = static_cast<uint32_t>(subTypes_.size() - 1);
}

void TrafficTally::addSystem(uint16_t system, int32_t& at) {
  SystemTrafficRecord add;
  add.system = system;
  systems_.push_back(add);
  at = static_cast<int32_t>(systems_.size() - 1);
}

void TrafficTally::clear() {
  for (const auto& r : systems_) systemAt_[r.system] = -1;
  systems_.clear();
  // Only the slots in use are freed: a file's clean-up costs its own keys.
  // The keys are freed in reverse order of entry, so that no probe run is
  // cut short while a key further along it is still to be found.
  for (size_t i = subTypes_.size(); i > 0; --i) slotKey_[slotFor(subTypes_[i - 1].key)] = 0;
  subTypes_.clear();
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
