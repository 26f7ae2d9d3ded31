// Compressed packet files for fixtures, written field by field: the
// container header (two 0xFFFE words, the length of the extra header bytes,
// those bytes) and its blocks (a method byte, 0 stored or 1 imploded, a u32
// length, the data), and the imploded streams kept under tests/fixtures.
#pragma once

#include <cstdint>
#include <string>

#include "support/files.h"
#include "support/temp_host.h"

namespace tarvelin::testing {

inline std::string container(const std::string& extra, const std::string& blocks) {
  return u16le(0xFFFE) + u16le(0xFFFE) + u16le(static_cast<uint16_t>(extra.size())) + extra + blocks;
}

inline std::string storedBlock(const std::string& data) {
  return std::string(1, '\0') + u32le(static_cast<uint32_t>(data.size())) + data;
}

// Stored blocks of at most `chunk` bytes each.
inline std::string storedBlocks(const std::string& data, size_t chunk = 32768) {
  std::string out;
  for (size_t at = 0; at < data.size(); at += chunk) out += storedBlock(data.substr(at, chunk));
  return out;
}

inline std::string implodedBlock(const std::string& stream) {
  return std::string(1, '\1') + u32le(static_cast<uint32_t>(stream.size())) + stream;
}

}  // namespace tarvelin::testing
