// CONFIG.DAT and NETWORKS.DAT: the host's data directory, its network table,
// and the network that the run's argument selects.
#pragma once

#include <cstdint>

#include "driver/run_context.h"

namespace tarvelin {

// Reads CONFIG.DAT of the current directory. A missing file is reported
// ("CONFIG.DAT not found.") and ends the run with the hand-off.
void loadHostConfig(RunContext& ctx);

// Reads NETWORKS.DAT of the data directory; no file, no table.
void loadNetworkTable(RunContext& ctx);

// Selects network `number` when it is in the table; otherwise nothing changes.
void selectNetwork(RunContext& ctx, int16_t number);

}  // namespace tarvelin
