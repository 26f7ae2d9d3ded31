#include "packets/classify.h"

#include <algorithm>
#include <cstdint>

#include "common/le.h"
#include "core/fatal.h"
#include "host/system_directory.h"

namespace tarvelin {

namespace {

constexpr uint8_t kFlagNotCountedBySubType = 0x10;

// A destination list as the file holds it: `bytes` two a number.
struct ListBytes {
  std::span<const uint8_t> bytes;
  size_t size() const { return bytes.size() / 2; }
  uint16_t operator[](size_t i) const { return getU16(bytes, 2 * i); }
};

// A post with a destination list: each destination this system knows is
// charged, direct neighbours with local traffic, the rest through their
// neighbour once per post (as far as the charged-hop list can remember).
// `routeOf(system)` is systemRoute's word for `system`.
template <class RouteOf>
uint8_t chargeListedPost(TrafficCounter& c, uint32_t length, ListBytes destinations, bool& countBySubType,
                         RouteOf routeOf) {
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
  uint16_t* marks = stamps.data();
  Table<System>& charges = c.tally.systems;
  size_t remembered = 0;
  bool local = false;
  bool reached = false;
  const size_t count = destinations.size();
  for (size_t i = 0; i < count; ++i) {
    const uint16_t system = destinations[i];
    if (system == own) {
      local = reached = true;
      continue;
    }
    const uint32_t route = routeOf(system);
    if (route == 0) continue;
    reached = true;
    if (route & SystemDirectory::kNeighbour) {
      charges.add(systemCharge(system, length, false));
      continue;
    }
    const uint16_t hop = static_cast<uint16_t>(route);
    uint16_t& mark = marks[hop];
    if (mark == stamp) continue;
    charges.add(systemCharge(hop, length, true));
    if (remembered < room) {
      ++remembered;
      mark = stamp;
    }
  }
  if (!reached) countBySubType = false;
  if (local) {
    charges.add(systemCharge(own, length, false));
    return kLocalPost;
  }
  return kThroughPost;
}

uint8_t classifyListedPost(TrafficCounter& c, uint32_t length, ListBytes destinations, bool& countBySubType) {
  const SystemDirectory& dir = c.hostData.directory;
  if (dir.loadedFor == c.network.index && !dir.routeByNumber.empty()) {
    // Held for this network, so no lookup of this list loads it: the table
    // is read where it stands, its address taken once for the whole list
    // rather than through the host data for every destination.
    const uint32_t* routes = dir.routeByNumber.data();
    return chargeListedPost(c, length, destinations, countBySubType,
                            [routes](uint16_t system) { return routes[system]; });
  }
  // Not held yet (the run's first listed post, or a network whose directory
  // cannot be loaded), or held and empty: each lookup as systemRoute makes
  // it, which loads the directory on the first.
  return chargeListedPost(c, length, destinations, countBySubType, [&c](uint16_t system) {
    return systemRoute(c.hostData.directory, c.os, c.console, c.network, system);
  });
}

// A post for this system alone: the first sub-board hosted here in this
// network with that sub-type (hostedByType) may mark it as not counted by
// sub-type.
uint8_t classifyOwnPost(TrafficCounter& c, const SubTypeName& subType, uint32_t length, bool& countBySubType) {
  const HostData& data = c.hostData;
  if (!data.hostedByType.empty()) {
    auto found = data.hostedByType.find(HostData::HostedTypeKey{c.network.index, subType});
    if (found != data.hostedByType.end()) {
      uint32_t sub = found->second;
      if (sub < data.subBoards.size() && (data.subBoards[sub].boardFlags() & kFlagNotCountedBySubType))
        countBySubType = false;
    }
  }
  c.tally.systems.add(systemCharge(c.network.ownSystemNumber, length, false));
  return kLocalPost;
}

}  // namespace

uint8_t classifyPost(TrafficCounter& c, const SubTypeName& subType, uint16_t toSystem, uint16_t listCount,
                     uint32_t length, std::span<const uint8_t> listBytes, bool& countBySubType) {
  countBySubType = true;
  if (listCount > 0) return classifyListedPost(c, length, ListBytes{listBytes}, countBySubType);
  if (toSystem == c.network.ownSystemNumber) return classifyOwnPost(c, subType, length, countBySubType);
  if (!isKnownSystem(c.hostData.directory, c.os, c.console, c.network, toSystem)) countBySubType = false;
  return kThroughPost;
}

}  // namespace tarvelin
