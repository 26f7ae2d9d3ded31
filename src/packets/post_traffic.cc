#include "packets/post_traffic.h"

#include "packets/classify.h"
#include "stats/daily_tables.h"

namespace tarvelin {

bool isPostType(uint16_t mainType) { return mainType == 3 || mainType == 5 || mainType == 26; }

std::string postSubType(const PacketHeader& header, std::span<const uint8_t> bodyStart) {
  if (header.mainType != 26) return std::to_string(header.minorType);
  std::string text;
  for (size_t i = 0; i < kSubTypeNameBytes && i < bodyStart.size() && bodyStart[i] != 0; ++i)
    text.push_back(static_cast<char>(bodyStart[i]));
  return text;
}

void countPost(TrafficCounter& counter, const std::string& subType, const PacketHeader& header,
               std::span<const uint16_t> destinations) {
  bool countBySubType = true;
  uint8_t dest = classifyPost(counter, subType, header.toSystem, header.listCount, header.length,
                              destinations, countBySubType);
  if (countBySubType) recordSubTypePost(counter.daily, counter.os, counter.network, subType, dest);
}

}  // namespace tarvelin
