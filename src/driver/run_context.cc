/*
 * Fills the run's network view from its table by index.
 */
#include "driver/run_context.h"

#include "host/host_setup.h"

namespace tarvelin {

void RunContext::select(long index) { network = networkViewOf(networks, index); }

}  // namespace tarvelin
