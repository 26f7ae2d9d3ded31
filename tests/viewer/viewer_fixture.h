// Builders for the viewer's tests: packet headers, containers, table images
// and report texts, made with the meter's own codecs so that the viewer is
// tested against exactly what the meter writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packets/packet_header.h"
#include "stats/reports.h"
#include "stats/traffic_records.h"
#include "support/files.h"
#include "support/temp_host.h"

namespace tarvelin::viewer::testing {

using tarvelin::testing::u16le;
using tarvelin::testing::u32le;

inline std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline std::vector<uint8_t> asBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A valid post header unless changed.
inline PacketHeader header(uint16_t mainType, uint16_t minorType, uint32_t length, uint16_t listCount = 0) {
  PacketHeader h;
  h.toSystem = 5;
  h.fromSystem = 7;
  h.mainType = mainType;
  h.minorType = minorType;
  h.listCount = listCount;
  h.length = length;
  return h;
}

inline std::string headerBytes(const PacketHeader& h) {
  auto raw = encodePacketHeader(h);
  return std::string(raw.begin(), raw.end());
}

// A whole packet: header, list, body (the body padded or cut to `length`).
inline std::string packet(const PacketHeader& h, const std::vector<uint16_t>& list = {}, std::string body = "") {
  std::string out = headerBytes(h);
  for (uint16_t d : list) out += u16le(d);
  body.resize(h.length, 'b');
  return out + body;
}

inline std::string container(const std::string& extra, const std::string& blocks) {
  return u16le(0xFFFE) + u16le(0xFFFE) + u16le(static_cast<uint16_t>(extra.size())) + extra + blocks;
}
inline std::string storedBlock(const std::string& data) {
  return std::string(1, '\0') + u32le(static_cast<uint32_t>(data.size())) + data;
}
inline std::string implodedBlock(const std::string& stream) {
  return std::string(1, '\1') + u32le(static_cast<uint32_t>(stream.size())) + stream;
}

inline std::string fixture(const std::string& name) { return tarvelin::testing::implodeFixture(name); }

inline std::string subTable(const std::vector<SubTrafficRecord>& records) { return asText(encodeSubTraffic(records)); }
inline std::string systemTable(const std::vector<SystemTrafficRecord>& records) {
  return asText(encodeSystemTraffic(records));
}

}  // namespace tarvelin::viewer::testing
