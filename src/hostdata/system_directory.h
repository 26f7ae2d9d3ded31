// The selected network's system directory (BBSDATA.NET), the index of the
// sub-boards this system hosts, and the call-out count (CALLOUT.NET).
#pragma once

#include <cstdint>

#include "hostdata/host_data.h"
#include "platform/platform.h"
#include "run/network_view.h"

namespace tarvelin {

// The lookups take the directory `dir`, the platform that reads it and the
// selected network `network`, whose directory holds BBSDATA.NET.

// The position in the directory of the first record of `systemNumber` that
// has a route (nextHop not 0xFFFF), or -1. Loads the directory first when it
// is not held for the selected network.
int32_t systemIndex(SystemDirectory& dir, platform::Platform& os, const NetworkView& network,
                    uint16_t systemNumber);

// That record, or null. It stays valid until the directory is released.
const SystemRecord* findSystem(SystemDirectory& dir, platform::Platform& os, const NetworkView& network,
                               uint16_t systemNumber);

// True when `systemNumber` is not 0 and the directory has a routed record of
// it.
bool isKnownSystem(SystemDirectory& dir, platform::Platform& os, const NetworkView& network,
                   uint16_t systemNumber);

// Reads the selected network's BBSDATA.NET whole and indexes it by system
// number. With own system number 0 nothing is read and the directory stays
// unloaded, so the next lookup tries again; a missing file leaves an empty
// directory that is not tried again for this network.
void loadSystemDirectory(SystemDirectory& dir, platform::Platform& os, const NetworkView& network);
void releaseSystemDirectory(SystemDirectory& dir);

// Lists, in ascending order and once each, the sub-boards of which this
// system is the host (a membership with host 0) in any network, and indexes
// them by network and type name (`hostedByType`). When there is none, the
// sub-board table and the SubExtra table are released.
void buildHostedIndex(HostData& data);

// The number of "@" bytes in the selected network's CALLOUT.NET; 0 when it
// cannot be read; kept in `data.callOutCount`.
void countCallOuts(HostData& data, platform::Platform& os, const NetworkView& network);

// Releases every table of the host network data.
void releaseHostData(HostData& data);

}  // namespace tarvelin
