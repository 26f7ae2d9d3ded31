// What a subsystem may know of the selected network: a small read-only view,
// made once the network is selected (a run that selects none has no view).
#pragma once

#include <cstdint>
#include <string>

namespace tarvelin {

struct NetworkView {
  // The network's number: its index in the host's network table, as the
  // run's argument gave it (16 bits, as every network number is).
  int16_t index = 0;
  std::string name;       // as the network table holds it
  // Where the network's files are named, ending in a path separator: the
  // network table's directory as it stands on disk. The table may spell it
  // in another letter case than the disk has it (DOS names match without
  // regard to case), and a file the run makes under the table's spelling
  // would land in no directory, or in another one; so every file the run
  // opens or makes is named in this one.
  std::string directory;
  uint16_t ownSystemNumber = 0;
  // The directory as the network table spells it, when that is not how it
  // stands on disk; empty when the two are one. The run's texts show the
  // host's own spelling.
  std::string spelled;

  // The directory as the run's texts show it: the network table's spelling.
  const std::string& shownDirectory() const { return spelled.empty() ? directory : spelled; }
};

}  // namespace tarvelin
