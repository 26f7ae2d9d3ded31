// What one packet file adds to the day's traffic, gathered while the first
// walk over its chain classifies the posts, and added to the daily tables
// (addTally) once that walk has found the file whole. A file the walk stops
// on (it ends inside a header) adds nothing, as before any count was taken.
// Adding a file's tally gives the tables exactly what recording each post in
// turn gives them, as both sum by Table::add: counts summed (wrapping), a
// sub-type's dest the one of its latest post, new keys in the order they
// first came.
//
// The tally is reused from file to file: clear() keeps its memory, so that
// counting a post allocates nothing once the file's keys are in.
#pragma once

#include <cstdint>

#include "core/network_view.h"
#include "platform/platform.h"
#include "stats/daily_state.h"
#include "stats/table.h"

namespace tarvelin {

struct TrafficTally {
  Table<SubType> subTypes;  // a post: its name, dest and a count of 1
  Table<System> systems;    // a charge: systemCharge

  void clear() {
    subTypes.clear();
    systems.clear();
  }
};

// One post of `bytes` bytes charged to `system`, as through traffic when
// `through` is set and as local traffic otherwise.
inline SystemTrafficRecord systemCharge(uint16_t system, uint32_t bytes, bool through) {
  return through ? SystemTrafficRecord{system, 0, 0, 1, bytes} : SystemTrafficRecord{system, 1, bytes, 0, 0};
}

// Adds `tally` into the daily tables, each loaded at its first use
// (daily_tables.h).
void addTally(DailyTables& tables, platform::Platform& os, const NetworkView& network,
              const TrafficTally& tally);

}  // namespace tarvelin
