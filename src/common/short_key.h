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

// A text of at most 7 bytes, none of them zero (a record's name, which ends
// at its zero byte), as a number that orders as the texts do byte by byte as
// unsigned characters, a text before the longer ones it begins: the first
// byte in the top byte, zero bytes after the text. Two such texts have the
// same number exactly when they are the same bytes, so a table keyed by it
// sorts and searches with integer compares.
inline uint64_t orderedTextKey(std::string_view text) {
  uint64_t key = 0;
  for (size_t i = 0; i < text.size(); ++i)
    key |= static_cast<uint64_t>(static_cast<uint8_t>(text[i])) << (56 - 8 * i);
  return key;
}

// The text of an orderedTextKey, into the first bytes of `out`: its length.
inline size_t textOfOrderedKey(uint64_t key, char (&out)[kShortKeyMax]) {
  size_t n = 0;
  while (n < kShortKeyMax) {
    char c = static_cast<char>((key >> (56 - 8 * n)) & 0xFF);
    if (c == 0) break;
    out[n++] = c;
  }
  return n;
}

}  // namespace tarvelin
