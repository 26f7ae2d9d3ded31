// The 24-byte header in front of every packet of a packet file, its
// little-endian codec and its validation rule.
//
// A packet on disk is its header, then `listCount` destination system
// numbers (u16 each), then `length` body bytes; the next packet follows
// directly. A deleted packet (main type 0xFFFF) keeps its place and size in
// the chain and is stepped over by every walk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvelin {

inline constexpr size_t kPacketHeaderSize = 24;
inline constexpr uint16_t kDeletedPacketType = 0xFFFF;

struct PacketHeader {
  uint16_t toSystem = 0;    // the only destination when listCount is 0
  uint16_t toUnit = 0;
  uint16_t fromSystem = 0;
  uint16_t fromUnit = 0;
  uint16_t mainType = 0;    // 0xFFFF: deleted
  uint16_t minorType = 0;   // the sub-type number of a post of main type 3 or 5
  uint16_t listCount = 0;   // entries in the destination list
  uint32_t timeStamp = 0;   // seconds since 1970
  uint32_t length = 0;      // body bytes
  uint16_t reserved = 0;

  bool deleted() const { return mainType == kDeletedPacketType; }
  // Bytes the packet occupies: header, destination list and body. Never
  // wraps: the widest packet is well inside 64 bits.
  uint64_t span() const {
    return kPacketHeaderSize + 2 * static_cast<uint64_t>(listCount) + length;
  }
};

// Decodes the first 24 bytes of `bytes`, which must hold at least that many.
PacketHeader decodePacketHeader(std::span<const uint8_t> bytes);
// Encodes into the first 24 bytes of `out`.
void encodePacketHeader(const PacketHeader& header, std::span<uint8_t> out);
std::array<uint8_t, kPacketHeaderSize> encodePacketHeader(const PacketHeader& header);

// True when the header can stand in a chain: units at most 32767, at most
// 4096 destinations, a non-zero sender, a destination (a list or a
// toSystem), a non-zero main type and, unless deleted, a main type of at most
// 64 and a body of at most 32767 bytes. A deleted header's length and types
// are not bounded.
bool isValidPacketHeader(const PacketHeader& header);

// The same test straight on 24 raw bytes, for the recovery search that tries
// every offset of its window.
bool isValidPacketHeader(std::span<const uint8_t> bytes);

}  // namespace tarvelin
