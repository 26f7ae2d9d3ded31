// Packets for fixtures, written field by field in little-endian order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_host.h"

namespace tarvelin::testing {

struct Pk {
  uint16_t toSystem = 1;
  uint16_t toUnit = 0;
  uint16_t fromSystem = 2;
  uint16_t fromUnit = 0;
  uint16_t mainType = 2;
  uint16_t minorType = 0;
  std::vector<uint16_t> destinations;
  std::string body;
  uint32_t timeStamp = 820000000;
  uint16_t reserved = 0;
  // Header fields that disagree with what follows the header.
  std::optional<uint16_t> listCount;
  std::optional<uint32_t> length;
};

// The 24-byte header alone.
inline std::string packetHeader(const Pk& p) {
  uint16_t count = p.listCount.value_or(static_cast<uint16_t>(p.destinations.size()));
  uint32_t length = p.length.value_or(static_cast<uint32_t>(p.body.size()));
  return u16le(p.toSystem) + u16le(p.toUnit) + u16le(p.fromSystem) + u16le(p.fromUnit) +
         u16le(p.mainType) + u16le(p.minorType) + u16le(count) + u32le(p.timeStamp) +
         u32le(length) + u16le(p.reserved);
}

// Header, destination list and body.
inline std::string packet(const Pk& p) {
  std::string out = packetHeader(p);
  for (uint16_t d : p.destinations) out += u16le(d);
  return out + p.body;
}

// A few common packets.
inline Pk mailPacket(uint16_t mainType, uint16_t minorType, std::string body = "") {
  Pk p;
  p.mainType = mainType;
  p.minorType = minorType;
  p.body = std::move(body);
  return p;
}

inline Pk deletedPacket(uint32_t length) {
  Pk p;
  p.mainType = 0xFFFF;
  p.length = length;
  return p;
}

// Bytes in which no valid header begins at any offset: every 16-bit word
// read from them is above 32767, so no toUnit can pass.
inline std::string damage(size_t n) { return std::string(n, '\xEE'); }

// The deleted header that a repair writes over a damaged one, skipping
// `skipped` bytes, at the time `clock`.
inline std::string repairHeader(uint32_t skipped, uint32_t clock = 851778000) {
  Pk p;
  p.toSystem = p.toUnit = p.fromSystem = p.fromUnit = 1;
  p.mainType = 0xFFFF;
  p.timeStamp = clock;
  p.length = skipped;
  return packetHeader(p);
}

inline uint16_t getLe16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
inline uint32_t getLe32(const std::string& b, size_t at) {
  return getLe16(b, at) | (static_cast<uint32_t>(getLe16(b, at + 2)) << 16);
}

}  // namespace tarvelin::testing
