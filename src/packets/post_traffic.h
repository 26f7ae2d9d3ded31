// What the analysis knows of a post packet (main types 3, 5 and 26) when
// traffic logging is on: its sub-type text and its destinations, handed to
// `countPost`, which classifies and counts it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "packets/packet_scope.h"
#include "packets/packet_header.h"

namespace tarvelin {

// Bytes of a type-26 body that hold its sub-type name.
inline constexpr size_t kSubTypeNameBytes = 7;

// True for the main types whose packets are posts: 3, 5 and 26.
inline bool isPostType(uint16_t mainType) { return mainType == 3 || mainType == 5 || mainType == 26; }

// The sub-type text of a post. Main types 3 and 5: the minor type in decimal,
// without leading zeros. Main type 26: the first seven body bytes up to the
// first zero byte; `bodyStart` holds the body bytes the file has, at most
// seven, so a body cut short by the end of the file ends the text there.
std::string postSubType(const PacketHeader& header, std::span<const uint8_t> bodyStart);

// The same text written into `room`, without the heap: a view of `room`.
using SubTypeText = std::array<char, 8>;
std::string_view postSubTypeInto(const PacketHeader& header, std::span<const uint8_t> bodyStart,
                                 SubTypeText& room);

// Counts one post into the counter's tally: classifyPost with the sub-type
// text, the header and the destination list (empty when listCount is 0, and
// holding only the entries the file has), which charges the systems, then
// the sub-type when the classification says so.
void countPost(TrafficCounter& counter, std::string_view subType, const PacketHeader& header,
               std::span<const uint16_t> destinations);

}  // namespace tarvelin
