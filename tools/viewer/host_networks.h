// The networks of a host, as the meter finds them: CONFIG.DAT of the host's
// main directory names the data directory, whose NETWORKS.DAT holds one
// record per network; each record's directory is taken from the main
// directory and looked up on disk as a run there takes it
// (RunContext::select). The commands that cover every network of a host
// (`html --all`, `metrics`) start from this list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "viewer/exit_codes.h"

namespace tarvelin::viewer {

struct HostNetwork {
  int16_t number = 0;    // the record's index: the N of "tarvelin .N"
  std::string name;      // as NETWORKS.DAT holds it (code page 437)
  std::string spelled;   // the directory as the record spells it
  std::string directory; // where the viewer reads it: from the main directory, as it stands on disk
};

struct HostNetworks {
  bool read = false;  // CONFIG.DAT and NETWORKS.DAT were found; else the reason is in the problems
  std::vector<HostNetwork> networks;  // by number; records without a directory are left out
};

// The networks of the host whose main directory is `mainDirectory` (empty:
// the current directory). A missing CONFIG.DAT, or a NETWORKS.DAT that is
// missing or holds no record, goes into `problems` (kExitUnreadable).
HostNetworks hostNetworks(platform::Platform& os, const std::string& mainDirectory, Problems& problems);

}  // namespace tarvelin::viewer
