#include "packets/analysis.h"

namespace tarvelin {

void analyzePacketFile(RunContext& ctx, const std::string& name) {
  ctx.print("  Analyzing %s\n", name.c_str());
  ctx.print("\n");
}

}  // namespace tarvelin
