// The state of one run. Every table of the run lives here, owned by value,
// from its creation until `releaseAll`; nothing is global. The run context
// owns the pieces and wires them: each subsystem is handed only the parts it
// uses (its own state, the network view, the platform, the console).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/host_data.h"
#include "platform/platform.h"
#include "core/console.h"
#include "host/host_records.h"
#include "core/network_view.h"
#include "stats/counted_files.h"
#include "stats/daily_state.h"

namespace tarvelin {

struct RunContext {
  explicit RunContext(platform::Platform& platform) : os(platform), console(platform) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  platform::Platform& os;
  Console console;

  // Host configuration and network table.
  ConfigRecord config;
  std::vector<NetworkRecord> networks;
  // The selected network; none while no network is selected (before the
  // selection, for a number the table does not hold, after releaseAll).
  std::optional<NetworkView> network;

  // Run settings.
  bool trafficLog = false;
  int16_t daysLogged = 0;
  int16_t lockWaitSeconds = 0;

  // The packet files analysed so far, as the search returned their names
  // (the first kMaxAnalysedNames of them); a set, so that checking a name
  // costs the same however many files the directory holds.
  static constexpr size_t kMaxAnalysedNames = 1000;
  std::unordered_set<std::string> analysedNames;

  // Host network data: sub-boards, memberships, hosted index, call-out
  // count and the system directory (built only with traffic logging on).
  HostData hostData;

  // The daily traffic tables, loaded on first use, saved by releaseAll.
  DailyTables daily;
  // What the runs since the processor last started counted, and what this
  // one counts (with traffic logging on and the lock held); saved with the
  // tables.
  CountedFiles counted;

  // The network's run lock (fileio::kRunLockName in its directory), held from
  // before the roll-up until the network's processor has ended (the entry
  // hands off first and lets it go after, Run::releaseLock); none while not
  // held.
  std::unique_ptr<platform::HeldLock> runLock;

  // Selects network `number` of the network table (a number the table does
  // not hold selects none: networkViewOf) and makes the network view from
  // it, with its directory as it stands on disk.
  void select(int16_t number);
};

}  // namespace tarvelin
