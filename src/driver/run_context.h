// The state of one run. Every table of the run lives here, owned by value,
// from its creation until `releaseAll`; nothing is global.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/host_records.h"
#include "hostdata/host_data.h"
#include "platform/platform.h"
#include "stats/daily_state.h"

namespace tarvelin {

struct RunContext {
  explicit RunContext(platform::Platform& platform) : os(platform) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  platform::Platform& os;

  // Host configuration and network table.
  ConfigRecord config;
  std::vector<NetworkRecord> networks;
  // The network number as read from the argument, 0 before; handed on.
  int16_t networkNumber = 0;
  // Index into `networks` of the selected network, -1 while none is.
  long selectedIndex = -1;

  // Run settings.
  bool trafficLog = false;
  int16_t daysLogged = 0;

  // The packet files analysed so far, as the search returned their names.
  static constexpr size_t kMaxAnalysedNames = 1000;
  std::vector<std::string> analysedNames;

  // Host network data: sub-boards, memberships, hosted index, call-out
  // count and the system directory (built only with traffic logging on).
  HostData hostData;

  // The daily traffic tables, loaded on first use, saved by releaseAll.
  DailyTables daily;

  bool networkSelected() const { return selectedIndex >= 0; }
  const NetworkRecord* selectedNetwork() const {
    return selectedIndex >= 0 ? &networks[static_cast<size_t>(selectedIndex)] : nullptr;
  }
  // The selected network's name, directory (ending in a path separator) and
  // own system number; empty texts and 0 while no network is selected.
  std::string networkName() const;
  std::string networkDirectory() const;
  uint16_t ownSystemNumber() const;

  // Prints on standard output with a printf-style format.
  void print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace tarvelin
