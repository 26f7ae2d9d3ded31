// The analysis pass over one pending packet file.
#pragma once

#include <string>

#include "driver/run_context.h"

namespace tarvelin {

// Analyses the packet file `name` (a bare name) of the selected network's
// directory.
void analyzePacketFile(RunContext& ctx, const std::string& name);

}  // namespace tarvelin
