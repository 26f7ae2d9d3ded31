// Little-endian field access for the fixed-layout records of the host's
// files, the packet files and the statistics tables. Records are always
// decoded from and encoded to bytes through these helpers, never by casting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvelin {

inline uint16_t getU16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t getU32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline void putU16(std::span<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void putU32(std::span<uint8_t> b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A NUL-terminated text field of `width` bytes at `at`. The text ends at its
// first NUL or, when the field holds none, at the end of the field: nothing
// beyond the field is ever read.
inline std::string getText(std::span<const uint8_t> b, size_t at, size_t width) {
  size_t n = 0;
  while (n < width && at + n < b.size() && b[at + n] != 0) ++n;
  return n == 0 ? std::string() : std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// Writes `text` into a field of `width` bytes, NUL-padded; a longer text is
// cut so that the field always ends in at least one NUL.
inline void putText(std::span<uint8_t> b, size_t at, size_t width, std::string_view text) {
  for (size_t i = 0; i < width; ++i)
    b[at + i] = (i + 1 < width && i < text.size()) ? static_cast<uint8_t>(text[i]) : 0;
}

}  // namespace tarvelin
