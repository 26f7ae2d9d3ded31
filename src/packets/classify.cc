#include "packets/classify.h"

#include <algorithm>
#include <cstdint>

#include "common/short_key.h"
#include "run/fatal.h"
#include "hostdata/system_directory.h"

namespace tarvelin {

namespace {

constexpr uint8_t kFlagNotCountedBySubType = 0x10;

// A post with a destination list: each destination this system knows is
// charged, direct neighbours with local traffic, the rest through their
// neighbour once per post (as far as the charged-hop list can remember).
uint8_t classifyListedPost(TrafficCounter& c, uint32_t length, std::span<const uint16_t> destinations,
                           bool& countBySubType) {
  const uint16_t own = c.network.ownSystemNumber;
  const size_t room = c.hostData.callOutCount;
  // The charged-hop list: room for C numbers remembered, each marked with
  // this post's stamp; the list starts empty with a stamp no mark holds.
  std::vector<uint16_t>& stamps = c.chargedStamps;
  if (stamps.empty()) stamps.assign(65536, 0);
  if (++c.chargedStamp == 0) {
    std::fill(stamps.begin(), stamps.end(), uint16_t{0});
    c.chargedStamp = 1;
  }
  const uint16_t stamp = c.chargedStamp;
  size_t remembered = 0;
  bool local = false;
  bool reached = false;
  const SystemDirectory& dir = c.hostData.directory;
  if (dir.loadedFor == c.network.index && !dir.routeByNumber.empty()) {
    // The directory is held for this network, so no lookup loads it: the
    // tables' addresses are taken once for the whole list.
    const uint32_t* routes = dir.routeByNumber.data();
    uint16_t* marks = stamps.data();
    TrafficTally::SystemCharges charges(c.tally);
    for (uint16_t system : destinations) {
      if (system == own) {
        local = reached = true;
        continue;
      }
      const uint32_t route = routes[system];
      if (route == 0) continue;
      reached = true;
      if (route & SystemDirectory::kNeighbour) {
        charges.post(system, length, false);
        continue;
      }
      const uint16_t hop = static_cast<uint16_t>(route);
      uint16_t& mark = marks[hop];
      if (mark == stamp) continue;
      charges.post(hop, length, true);
      if (remembered < room) {
        ++remembered;
        mark = stamp;
      }
    }
    if (!reached) countBySubType = false;
    if (local) {
      charges.post(own, length, false);
      return kLocalPost;
    }
    return kThroughPost;
  }
  for (uint16_t system : destinations) {
    if (system == own) {
      local = reached = true;
      continue;
    }
    const uint32_t route = systemRoute(c.hostData.directory, c.os, c.network, system);
    if (route == 0) continue;
    reached = true;
    if (route & SystemDirectory::kNeighbour) {
      c.tally.systemPost(system, length, false);
      continue;
    }
    const uint16_t hop = static_cast<uint16_t>(route);
    uint16_t& mark = stamps[hop];
    if (mark == stamp) continue;
    c.tally.systemPost(hop, length, true);
    if (remembered < room) {
      ++remembered;
      mark = stamp;
    }
  }
  if (!reached) countBySubType = false;
  if (local) {
    c.tally.systemPost(own, length, false);
    return kLocalPost;
  }
  return kThroughPost;
}

// A post for this system alone: the first sub-board hosted here in this
// network with that sub-type (hostedByType) may mark it as not counted by
// sub-type.
uint8_t classifyOwnPost(TrafficCounter& c, std::string_view subType, uint32_t length,
                        bool& countBySubType) {
  const HostData& data = c.hostData;
  if (subType.size() <= kShortKeyMax && !data.hostedByType.empty() && c.network.index >= INT16_MIN &&
      c.network.index <= INT16_MAX) {
    auto found = data.hostedByType.find(
        HostData::HostedTypeKey{static_cast<int16_t>(c.network.index), shortTextKey(subType)});
    if (found != data.hostedByType.end()) {
      uint32_t sub = found->second;
      if (sub < data.subBoards.size() && (data.subBoards[sub].boardFlags() & kFlagNotCountedBySubType))
        countBySubType = false;
    }
  }
  c.tally.systemPost(c.network.ownSystemNumber, length, false);
  return kLocalPost;
}

}  // namespace

uint8_t classifyPost(TrafficCounter& c, std::string_view subType, uint16_t toSystem,
                     uint16_t listCount, uint32_t length, std::span<const uint16_t> destinations,
                     bool& countBySubType) {
  countBySubType = true;
  if (listCount > 0) return classifyListedPost(c, length, destinations, countBySubType);
  if (toSystem == c.network.ownSystemNumber) return classifyOwnPost(c, subType, length, countBySubType);
  if (!isKnownSystem(c.hostData.directory, c.os, c.network, toSystem)) countBySubType = false;
  return kThroughPost;
}

}  // namespace tarvelin
