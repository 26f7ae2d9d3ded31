// Builders for the viewer's tests: packet headers, containers, table images
// and report texts, laid out by the test builders of tests/support/ rather
// than by the meter's codecs, so that the viewer is checked against the
// formats themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packets/packet_header.h"
#include "support/container_builder.h"
#include "support/packet_builder.h"
#include "support/temp_host.h"
#include "support/traffic_builder.h"

namespace tarvelin::viewer::testing {

using tarvelin::testing::container;
using tarvelin::testing::implodedBlock;
using tarvelin::testing::storedBlock;
using tarvelin::testing::subTable;
using tarvelin::testing::subTypeReport;
using tarvelin::testing::systemReport;
using tarvelin::testing::systemTable;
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

// The header's 24 bytes, laid out by the packet builder.
inline std::string headerBytes(const PacketHeader& h) {
  tarvelin::testing::Pk p;
  p.toSystem = h.toSystem;
  p.toUnit = h.toUnit;
  p.fromSystem = h.fromSystem;
  p.fromUnit = h.fromUnit;
  p.mainType = h.mainType;
  p.minorType = h.minorType;
  p.listCount = h.listCount;
  p.timeStamp = h.timeStamp;
  p.length = h.length;
  p.reserved = h.reserved;
  return tarvelin::testing::packetHeader(p);
}

// A whole packet: header, list, body (the body padded or cut to `length`).
inline std::string packet(const PacketHeader& h, const std::vector<uint16_t>& list = {}, std::string body = "") {
  std::string out = headerBytes(h);
  for (uint16_t d : list) out += u16le(d);
  body.resize(h.length, 'b');
  return out + body;
}

inline std::string fixture(const std::string& name) { return tarvelin::testing::implodeFixture(name); }

}  // namespace tarvelin::viewer::testing
