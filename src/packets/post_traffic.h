// What the analysis knows of a post packet (main types 3, 5 and 26) when
// traffic logging is on: its sub-type and its destinations, handed to
// `countPost`, which classifies and counts it.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>

#include "packets/classify.h"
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

// The shortTextKey of that text, built from the header and the body bytes
// without writing the text out: what the counting looks the sub-type up by.
// Inline, as every post of every file comes here.
inline uint64_t postSubTypeKey(const PacketHeader& header, std::span<const uint8_t> bodyStart) {
  if (header.mainType != 26) {
    // Five decimal digits, the most significant in the lowest byte, of
    // which the text is the last `n`.
    const uint32_t v = header.minorType;
    const uint64_t digits = uint64_t{'0' + v / 10000} | (uint64_t{'0' + v / 1000 % 10} << 8) |
                            (uint64_t{'0' + v / 100 % 10} << 16) | (uint64_t{'0' + v / 10 % 10} << 24) |
                            (uint64_t{'0' + v % 10} << 32);
    const unsigned n = 1u + (v >= 10) + (v >= 100) + (v >= 1000) + (v >= 10000);
    return (digits >> (8 * (5 - n))) | (uint64_t{n} << 56);
  }
  uint64_t key = 0;
  size_t n = 0;
  if (bodyStart.size() >= kSubTypeNameBytes) {
    // All seven bytes at hand: read as one word, the text ends at the
    // first zero byte, found without a branch per byte. The word's top byte
    // is zero, so there always is one; of the bits the test sets, the
    // lowest is always that of the first zero byte.
    uint64_t word = 0;
    for (size_t i = 0; i < kSubTypeNameBytes; ++i) word |= uint64_t{bodyStart[i]} << (8 * i);
    const uint64_t zeros = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
    n = static_cast<size_t>(std::countr_zero(zeros)) / 8;
    key = word & ((uint64_t{1} << (8 * n)) - 1);
  } else {
    for (; n < bodyStart.size() && bodyStart[n] != 0; ++n) key |= uint64_t{bodyStart[n]} << (8 * n);
  }
  return key | (uint64_t{n} << 56);
}

// Counts one post into the counter's tally: classifies it with the
// shortTextKey of its sub-type text (`subTypeKey`), the header and the
// bytes of its destination list (empty when listCount is 0, and holding
// only those the file has), which charges the systems, then the sub-type
// when the classification says so. Inline: the analysis calls it for every
// post.
inline void countPost(TrafficCounter& counter, uint64_t subTypeKey, const PacketHeader& header,
                      std::span<const uint8_t> listBytes) {
  bool countBySubType = true;
  uint8_t dest = classifyPost(counter, subTypeKey, header.toSystem, header.listCount, header.length, listBytes,
                              countBySubType);
  if (countBySubType) counter.tally.subTypePostKey(subTypeKey, dest);
}

}  // namespace tarvelin
