/*
 * Fills the run context with the host's configuration, then its network table; the order matters
 * because the table's directory comes from the configuration.
 */
#include "driver/host_config.h"

#include "host/host_setup.h"
#include "core/fatal.h"

namespace tarvelin {

void loadHostConfig(RunContext& ctx) {
  std::optional<ConfigRecord> config = readHostConfig(ctx.os);
  if (!config) {
    ctx.console.warn("CONFIG.DAT not found in %s (the current directory; the board runs tarvelin in "
                     "its main directory); nothing metered, handing off with .0",
                     ctx.os.currentDirectory().c_str());
    reportFileError(ctx.console, "CONFIG.DAT", FileErrorForm::NotFound, true);
  }
  // The fatal report above must not return, since config is empty on that path.
  ctx.config = *config;
}

void loadNetworkTable(RunContext& ctx) {
  // Emptied first, so a read that throws leaves no earlier entries.
  ctx.networks.clear();
  ctx.networks = readNetworkTable(ctx.os, dataDirectoryOf(ctx.config));
}

}  // namespace tarvelin
