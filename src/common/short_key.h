// A text of at most 7 bytes as one number, for the indexes keyed by sub-type
// names (the daily sub-type table, the hosted sub-boards): hashing a number
// needs no string to be built for each post.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvelin {

inline constexpr size_t kShortKeyMax = 7;

// The bytes of `text`, little-endian, and its length in the top byte, so that
// two texts have the same key exactly when they are the same bytes. `text`
// must be at most kShortKeyMax bytes long.
inline uint64_t shortTextKey(std::string_view text) {
  uint64_t key = static_cast<uint64_t>(text.size()) << 56;
  for (size_t i = 0; i < text.size(); ++i) key |= static_cast<uint64_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  return key;
}

}  // namespace tarvelin
