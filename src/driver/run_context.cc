#include "driver/run_context.h"

#include "host/host_setup.h"

namespace tarvelin {

void RunContext::select(int16_t number) {
  network = networkViewOf(networks, number);
  if (!network) return;
  // Resolved once: every file of the run is named in the directory as it
  // stands on disk, and its texts keep the table's spelling.
  std::string onDisk = os.pathOnDisk(network->directory);
  if (onDisk == network->directory) return;
  network->spelled = std::move(network->directory);
  network->directory = std::move(onDisk);
}

}  // namespace tarvelin
