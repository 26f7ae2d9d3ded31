// What the analysis knows of a post packet (main types 3, 5 and 26) when
// traffic logging is on: its sub-type and its destinations, handed to
// `countPost`, which classifies and counts it.
#pragma once

#include <string_view>
#include <cstdint>
#include <span>

#include "common/sub_type_name.h"
#include "packets/classify.h"
#include "packets/packet_scope.h"
#include "packets/packet_header.h"

namespace tarvelin {

// Bytes of a type-26 body that hold its sub-type name.
inline constexpr size_t kSubTypeNameBytes = SubTypeName::kMax;

// True for the main types whose packets are posts: 3, 5 and 26.
inline bool isPostType(uint16_t mainType) { return mainType == 3 || mainType == 5 || mainType == 26; }

// The sub-type of a post. Main types 3 and 5: the minor type in decimal,
// without leading zeros. Main type 26: the first seven body bytes up to the
// first zero byte; `bodyStart` holds the body bytes the file has, at most
// seven, so a body cut short by the end of the file ends the name there.
inline SubTypeName postSubTypeName(const PacketHeader& header, std::span<const uint8_t> bodyStart) {
  if (header.mainType != 26) return SubTypeName::ofNumber(header.minorType);
  if (bodyStart.size() >= kSubTypeNameBytes) return SubTypeName::ofSevenBytes(bodyStart.data());
  return SubTypeName(std::string_view(reinterpret_cast<const char*>(bodyStart.data()), bodyStart.size()));
}

// Counts one post into the counter's tally: classifies it by its sub-type
// `name`, the header and the bytes of its destination list (empty when
// listCount is 0, and holding only those the file has), which charges the
// systems, then the sub-type when the classification says so. Inline: the
// analysis calls it for every post.
inline void countPost(TrafficCounter& counter, const SubTypeName& name, const PacketHeader& header,
                      std::span<const uint8_t> listBytes) {
  bool countBySubType = true;
  uint8_t dest =
      classifyPost(counter, name, header.toSystem, header.listCount, header.length, listBytes, countBySubType);
  if (countBySubType) counter.tally.subTypes.add(SubTrafficRecord{name, dest, 1});
}

}  // namespace tarvelin
