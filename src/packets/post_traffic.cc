/*
 * Spells out a post's sub-type as text; postSubTypeKey packs the same characters on its own, so
 * the two must agree.
 */
#include "packets/post_traffic.h"

namespace tarvelin {

std::string postSubType(const PacketHeader& header, std::span<const uint8_t> bodyStart) {
  if (header.mainType != 26) return std::to_string(header.minorType);
  size_t n = 0;
  while (n < kSubTypeNameBytes && n < bodyStart.size() && bodyStart[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(bodyStart.data()), n);
}

}  // namespace tarvelin
