// A test helper: the record a directory lookup finds, for tests that check
// its fields. The run itself asks systemIndex and systemRoute
// (host/system_directory.h); this is systemIndex's position taken to its
// record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_data.h"
#include "host/system_directory.h"
#include "platform/platform.h"
#include "core/console.h"
#include "core/network_view.h"

namespace tarvelin::testing {

// The first routed record of `systemNumber` in the directory (loaded first
// as systemIndex loads it), or null. It stays valid until the directory is
// released.
inline const SystemRecord* findSystem(SystemDirectory& dir, platform::Platform& os, Console& console,
                                      const NetworkView& network, uint16_t systemNumber) {
  int32_t at = systemIndex(dir, os, console, network, systemNumber);
  return at < 0 ? nullptr : &dir.records[static_cast<size_t>(at)];
}

}  // namespace tarvelin::testing
