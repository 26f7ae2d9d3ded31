// The selected network's system directory (BBSDATA.NET), the index of the
// sub-boards this system hosts, and the call-out count (CALLOUT.NET).
#pragma once

#include <cstdint>

#include "host/host_data.h"
#include "platform/platform.h"
#include "core/console.h"
#include "core/network_view.h"

namespace tarvelin {

// The lookups take the directory `dir`, the platform that reads it, the
// console where its first load says when it cannot be read, and the
// selected network `network`, whose directory holds BBSDATA.NET.

// The position in the directory of the first record of `systemNumber` that
// has a route (nextHop not 0xFFFF), or -1. Loads the directory first when it
// is not held for the selected network.
// Inline, as classification looks up every destination of every post: the
// load happens out of line, once per network.
int32_t systemIndexAfterLoad(SystemDirectory& dir, platform::Platform& os, Console& console,
                             const NetworkView& network, uint16_t systemNumber);
inline int32_t systemIndex(SystemDirectory& dir, platform::Platform& os, Console& console,
                           const NetworkView& network, uint16_t systemNumber) {
  if (dir.loadedFor != network.index) return systemIndexAfterLoad(dir, os, console, network, systemNumber);
  return dir.byNumber.empty() ? -1 : dir.byNumber[systemNumber];
}

// What classification asks of that record, in one word: 0 for none, else
// SystemDirectory::kRouted, kNeighbour when it is a direct neighbour (hop
// count 1) and its next hop in the low 16 bits; its system number is
// `systemNumber`. Loads the directory first as systemIndex does. One load
// per destination instead of the position and then the record.
uint32_t systemRouteAfterLoad(SystemDirectory& dir, platform::Platform& os, Console& console,
                              const NetworkView& network, uint16_t systemNumber);
inline uint32_t systemRoute(SystemDirectory& dir, platform::Platform& os, Console& console,
                            const NetworkView& network, uint16_t systemNumber) {
  if (dir.loadedFor != network.index) return systemRouteAfterLoad(dir, os, console, network, systemNumber);
  return dir.routeByNumber.empty() ? 0 : dir.routeByNumber[systemNumber];
}

// True when `systemNumber` is not 0 and the directory has a routed record of
// it.
inline bool isKnownSystem(SystemDirectory& dir, platform::Platform& os, Console& console,
                          const NetworkView& network, uint16_t systemNumber) {
  return systemNumber != 0 && systemIndex(dir, os, console, network, systemNumber) >= 0;
}

// Reads the selected network's BBSDATA.NET whole and indexes it by system
// number. With own system number 0 nothing is read and the directory stays
// unloaded, so the next lookup tries again; a missing file leaves an empty
// directory that is not tried again for this network, and so does one that
// is there but cannot be opened or read, which is named on `console`
// (text_file.h).
void loadSystemDirectory(SystemDirectory& dir, platform::Platform& os, Console& console,
                         const NetworkView& network);
void releaseSystemDirectory(SystemDirectory& dir);

// Lists, in ascending order and once each, the sub-boards of which this
// system is the host (a membership with host 0) in any network, and indexes
// them by network and type name (`hostedByType`). When there is none, the
// sub-board table and the SubExtra table are released.
void buildHostedIndex(HostData& data);

// The number of "@" bytes in the selected network's CALLOUT.NET, kept in
// `data.callOutCount`; 0 when it is missing, and when it cannot be opened
// or read, which is named on `console` (text_file.h): a count cut short by
// a failed read is not taken.
void countCallOuts(HostData& data, platform::Platform& os, Console& console, const NetworkView& network);

// Releases every table of the host network data.
void releaseHostData(HostData& data);

}  // namespace tarvelin
