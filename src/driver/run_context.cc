#include "driver/run_context.h"

namespace tarvelin {

void RunContext::select(long index) {
  network = NetworkView{};
  if (index < 0 || static_cast<size_t>(index) >= networks.size()) return;
  const NetworkRecord& n = networks[static_cast<size_t>(index)];
  network.index = index;
  network.name = n.networkName;
  network.directory = n.networkDirectory;
  network.ownSystemNumber = n.ownSystemNumber;
}

}  // namespace tarvelin
