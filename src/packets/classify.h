// Where a post's traffic is counted: local or through, whether it goes into
// the daily sub-type table, and which systems its bytes are charged to.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "packets/packet_scope.h"

namespace tarvelin {

inline constexpr uint8_t kLocalPost = 1;
inline constexpr uint8_t kThroughPost = 2;

// Classifies one post packet of the selected network: `subType` is its
// sub-type text, `toSystem`, `listCount` and `length` come from its header,
// `destinations` is its destination list as the file holds it (at most
// `listCount` entries; a list cut short by the end of the file has fewer).
// Charges systems in the counter's tally (traffic_tally.h), sets `countBySubType` to say
// whether the post belongs in the daily sub-type table, and returns
// kLocalPost or kThroughPost.
uint8_t classifyPost(TrafficCounter& counter, std::string_view subType, uint16_t toSystem,
                     uint16_t listCount, uint32_t length, std::span<const uint16_t> destinations,
                     bool& countBySubType);

// The same as the analysis has the post: the sub-type as the shortTextKey
// of its text (which is at most 7 characters), and the destination list as
// the bytes the file holds of it, two a number, little-endian (an odd last
// byte is no entry). The list is read where it stands.
uint8_t classifyPostKeyed(TrafficCounter& counter, uint64_t subTypeKey, uint16_t toSystem, uint16_t listCount,
                          uint32_t length, std::span<const uint8_t> listBytes, bool& countBySubType);

}  // namespace tarvelin
