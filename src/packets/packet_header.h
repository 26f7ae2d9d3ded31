// The 24-byte header in front of every packet of a packet file, its
// little-endian codec and its validation rule, as a set of named faults.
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

#include "common/le.h"

namespace tarvelin {

inline constexpr size_t kPacketHeaderSize = 24;
inline constexpr uint16_t kDeletedPacketType = 0xFFFF;
// Where the main type lies in the header: a packet is deleted in place by
// writing kDeletedPacketType there.
inline constexpr size_t kMainTypeOffset = 8;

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

  constexpr bool deleted() const { return mainType == kDeletedPacketType; }
  // Bytes the packet occupies: header, destination list and body. Never
  // wraps: the widest packet is well inside 64 bits.
  constexpr uint64_t span() const {
    return kPacketHeaderSize + 2 * static_cast<uint64_t>(listCount) + length;
  }
};

// Decodes the first 24 bytes of `bytes`, which must hold at least that many.
// Inline: every walk decodes every header, straight into where it keeps it.
// `decodePacketHeaderInto` writes each field straight into `h`, field by
// field: a header decoded into a temporary and then copied whole is stored
// in pieces and read back in wider loads, which stall the walks on every
// header.
inline void decodePacketHeaderInto(std::span<const uint8_t> b, PacketHeader& h) {
  h.toSystem = getU16(b, 0);
  h.toUnit = getU16(b, 2);
  h.fromSystem = getU16(b, 4);
  h.fromUnit = getU16(b, 6);
  h.mainType = getU16(b, kMainTypeOffset);
  h.minorType = getU16(b, 10);
  h.listCount = getU16(b, 12);
  h.timeStamp = getU32(b, 14);
  h.length = getU32(b, 18);
  h.reserved = getU16(b, 22);
}
inline PacketHeader decodePacketHeader(std::span<const uint8_t> b) {
  PacketHeader h;
  decodePacketHeaderInto(b, h);
  return h;
}
// Encodes into the first 24 bytes of `out`.
void encodePacketHeader(const PacketHeader& header, std::span<uint8_t> out);
std::array<uint8_t, kPacketHeaderSize> encodePacketHeader(const PacketHeader& header);

// The bounds of the header rule.
inline constexpr uint16_t kMaxUnit = 32767;
inline constexpr uint16_t kMaxDestinations = 4096;
inline constexpr uint32_t kMaxBodyLength = 32767;
inline constexpr uint16_t kMaxMainType = 64;

// The ways a header can break the rule that lets it stand in a chain. A
// deleted header's length and types are not bounded; every other rule holds
// for it too. The order is the order in which a listing names them.
enum class HeaderFault : uint8_t {
  ToUnitTooLarge,      // toUnit above kMaxUnit
  FromUnitTooLarge,    // fromUnit above kMaxUnit
  TooManyDestinations, // listCount above kMaxDestinations
  BodyTooLong,         // not deleted, length above kMaxBodyLength
  MainTypeTooLarge,    // not deleted, mainType above kMaxMainType
  NoSender,            // fromSystem 0
  NoDestination,       // neither a list nor a toSystem
  NoMainType,          // mainType 0
};
inline constexpr size_t kHeaderFaultCount = 8;

// A set of header faults.
class HeaderFaults {
 public:
  constexpr bool none() const { return bits_ == 0; }
  constexpr bool has(HeaderFault fault) const { return (bits_ & bit(fault)) != 0; }
  constexpr void add(HeaderFault fault) { bits_ = static_cast<uint8_t>(bits_ | bit(fault)); }
  constexpr bool operator==(const HeaderFaults&) const = default;

 private:
  static constexpr uint8_t bit(HeaderFault fault) { return static_cast<uint8_t>(1u << static_cast<unsigned>(fault)); }
  uint8_t bits_ = 0;
};

// Every rule `header` breaks; none for a header that can stand in a chain.
// Inline: the walks and the recovery search test every header they meet.
constexpr HeaderFaults headerFaults(const PacketHeader& h) {
  HeaderFaults faults;
  if (h.toUnit > kMaxUnit) faults.add(HeaderFault::ToUnitTooLarge);
  if (h.fromUnit > kMaxUnit) faults.add(HeaderFault::FromUnitTooLarge);
  if (h.listCount > kMaxDestinations) faults.add(HeaderFault::TooManyDestinations);
  if (!h.deleted()) {
    if (h.length > kMaxBodyLength) faults.add(HeaderFault::BodyTooLong);
    if (h.mainType > kMaxMainType) faults.add(HeaderFault::MainTypeTooLarge);
  }
  if (h.fromSystem == 0) faults.add(HeaderFault::NoSender);
  if (h.listCount == 0 && h.toSystem == 0) faults.add(HeaderFault::NoDestination);
  if (h.mainType == 0) faults.add(HeaderFault::NoMainType);
  return faults;
}

// True when the header can stand in a chain: it breaks none of the rules.
constexpr bool isValidPacketHeader(const PacketHeader& header) { return headerFaults(header).none(); }

// The same test straight on 24 raw bytes, for the recovery search that tries
// every offset of its window.
bool isValidPacketHeader(std::span<const uint8_t> bytes);

}  // namespace tarvelin
