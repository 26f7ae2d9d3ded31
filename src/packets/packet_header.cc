/*
 * Writes a header field by field at fixed little-endian offsets that mirror
 * decodePacketHeaderInto, so a layout change must be made in both.
 */
#include "packets/packet_header.h"

#include "common/le.h"

namespace tarvelin {

void encodePacketHeader(const PacketHeader& h, std::span<uint8_t> out) {
  putU16(out, 0, h.toSystem);
  putU16(out, 2, h.toUnit);
  putU16(out, 4, h.fromSystem);
  putU16(out, 6, h.fromUnit);
  putU16(out, kMainTypeOffset, h.mainType);
  putU16(out, 10, h.minorType);
  putU16(out, 12, h.listCount);
  putU32(out, 14, h.timeStamp);
  putU32(out, 18, h.length);
  putU16(out, 22, h.reserved);
}

std::array<uint8_t, kPacketHeaderSize> encodePacketHeader(const PacketHeader& header) {
  std::array<uint8_t, kPacketHeaderSize> out{};
  encodePacketHeader(header, out);
  return out;
}

// Decodes before testing, so the caller must pass at least 24 bytes; the bounds stay in
// headerFaults alone.
bool isValidPacketHeader(std::span<const uint8_t> bytes) {
  return isValidPacketHeader(decodePacketHeader(bytes));
}

}  // namespace tarvelin
