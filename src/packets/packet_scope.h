// What the packet subsystem works with: the platform that reaches the
// network's files, the console it reports on and the selected network; and,
// with traffic logging on, the tables a counted post goes into.
#pragma once

#include "hostdata/host_data.h"
#include "platform/platform.h"
#include "run/console.h"
#include "run/network_view.h"
#include "stats/daily_state.h"

namespace tarvelin {

struct PacketScope {
  platform::Platform& os;
  Console& console;
  const NetworkView& network;
};

// Where posts are counted: classification reads the host data (memberships,
// hosted index, call-out count, the system directory it loads on first
// lookup) and counts into the daily tables, both in the selected network.
struct TrafficCounter {
  HostData& hostData;
  DailyTables& daily;
  platform::Platform& os;
  const NetworkView& network;
};

}  // namespace tarvelin
