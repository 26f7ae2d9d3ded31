// What a subsystem may know of the selected network: a small read-only view,
// filled in once the network is selected and empty before.
#pragma once

#include <cstdint>
#include <string>

namespace tarvelin {

struct NetworkView {
  // Index of the network in the host's network table; -1 while none is
  // selected.
  long index = -1;
  std::string name;       // as the network table holds it
  std::string directory;  // ends in a path separator
  uint16_t ownSystemNumber = 0;

  bool selected() const { return index >= 0; }
};

}  // namespace tarvelin
