// What the packet subsystem works with: the platform that reaches the
// network's files, the console it reports on and the selected network; and,
// with traffic logging on, the tables a counted post goes into.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_data.h"
#include "platform/platform.h"
#include "core/console.h"
#include "core/network_view.h"
#include "stats/counted_files.h"
#include "stats/daily_state.h"
#include "stats/traffic_tally.h"

namespace tarvelin {

struct PacketScope {
  platform::Platform& os;
  Console& console;
  const NetworkView& network;
};

// Where posts are counted: classification reads the host data (memberships,
// hosted index, call-out count, the system directory it loads on first
// lookup, saying on the console when that cannot be read) and counts into
// the tally of the file being walked, which the
// analysis adds into the daily tables once the file has proved whole; both
// in the selected network. The tally and the buffers below are the
// counter's own and reused from post to post and file to file, so that
// counting a post takes nothing from the heap.
struct TrafficCounter {
  HostData& hostData;
  DailyTables& daily;
  platform::Platform& os;
  Console& console;
  const NetworkView& network;

  TrafficTally tally{};
  // The bytes of a post's destination list when the window does not hold
  // them whole.
  std::vector<uint8_t> listBytes{};
  // The charged-hop list of the post being classified, as a stamp per
  // system number: a neighbour the post has charged and remembered holds
  // the post's stamp (chargedStamp), so that asking costs one look and a
  // new post starts with an empty list by taking the next stamp, without
  // taking back the marks of the one before. The stamps start afresh
  // (all cleared) when the 16-bit stamp comes round.
  std::vector<uint16_t> chargedStamps{};
  uint16_t chargedStamp = 0;
  // What the runs since the processor last started have counted of each
  // file, and what this run counts (counted_files.h); none when nobody
  // keeps it, and every file is then counted whole.
  CountedFiles* counted = nullptr;
};

}  // namespace tarvelin
