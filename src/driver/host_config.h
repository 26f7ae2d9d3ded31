// CONFIG.DAT and NETWORKS.DAT: the host's data directory and its network
// table (the network the run's argument selects is RunContext::select's).
#pragma once

#include <cstdint>

#include "driver/run_context.h"

namespace tarvelin {

// Reads CONFIG.DAT of the current directory. A missing file is reported
// ("CONFIG.DAT not found.") and ends the run with the hand-off.
void loadHostConfig(RunContext& ctx);

// Reads NETWORKS.DAT of the data directory; no file, no table.
void loadNetworkTable(RunContext& ctx);

}  // namespace tarvelin
