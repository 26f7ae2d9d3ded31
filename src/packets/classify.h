// Where a post's traffic is counted: local or through, whether it goes into
// the daily sub-type table, and which systems its bytes are charged to.
#pragma once

#include <cstdint>
#include <span>

#include "common/sub_type_name.h"
#include "packets/packet_scope.h"

namespace tarvelin {

inline constexpr uint8_t kLocalPost = 1;
inline constexpr uint8_t kThroughPost = 2;

// Classifies one post packet of the selected network: `subType` is its
// sub-type's name, `toSystem`,
// `listCount` and `length` come from its header, `listBytes` is its
// destination list as the file holds it, read where it stands: two bytes a
// number, little-endian, at most `listCount` numbers (a list cut short by
// the end of the file has fewer, and an odd last byte is no number).
// Charges systems in the counter's tally (traffic_tally.h), sets
// `countBySubType` to say whether the post belongs in the daily sub-type
// table, and returns kLocalPost or kThroughPost.
uint8_t classifyPost(TrafficCounter& counter, const SubTypeName& subType, uint16_t toSystem, uint16_t listCount,
                     uint32_t length, std::span<const uint8_t> listBytes, bool& countBySubType);

}  // namespace tarvelin
