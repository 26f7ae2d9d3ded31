// A sub-type's name in the one form every part of the program holds it in:
// the 8 bytes of a table record's name field, the text (at most 7 bytes,
// none of them zero) followed by zero bytes. The packet walk builds it from
// a post's header and body, and the per-file tally, the day's and month's
// tables, the reports, the hosted sub-boards and the viewer key by it.
// Two names are the same exactly when their 8 bytes are, and they order as
// memcmp orders them: the texts byte by byte as unsigned characters, a text
// before the longer ones it begins - the order a table file is sorted in.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarvelin {

class SubTypeName {
 public:
  static constexpr size_t kSize = 8;  // the record's field
  static constexpr size_t kMax = 7;   // bytes of text at most

  constexpr SubTypeName() = default;
  // The text's first bytes up to its first zero byte, at most kMax of them.
  // Not explicit: a text stands for its name wherever one is asked for.
  SubTypeName(std::string_view text) { copyText(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
  SubTypeName(const std::string& text) : SubTypeName(std::string_view(text)) {}
  SubTypeName(const char* text) : SubTypeName(std::string_view(text)) {}

  // The name held by a record's field at `field` (kSize bytes): its text
  // ends at the first zero byte among the first kMax, and the bytes after
  // it carry no meaning.
  static SubTypeName ofField(const uint8_t* field) {
    // The field as one little-endian word, the text's end found without a
    // branch per byte: every record of a day's table is read here when a
    // later run checks the table's order and merges it (bench row later93k
    // took 1.24x the time byte by byte). The top byte is cleared, so there
    // is a zero byte; of the bits the test sets, the lowest is always that
    // of the first zero byte.
    uint64_t w;
    std::memcpy(&w, field, kSize);
    return ofWord(w);
  }
  // The decimal digits of `v`, without leading zeros: the name of a post of
  // main type 3 or 5 (rows on256, hosted).
  static SubTypeName ofNumber(uint16_t v) {
    SubTypeName n;
    std::to_chars(reinterpret_cast<char*>(n.bytes_.data()), reinterpret_cast<char*>(n.bytes_.data()) + kMax, v);
    return n;
  }
  // The name of the first kMax bytes at `text` up to the first zero among
  // them: a type-26 post's body, as ofField reads a field (every post of
  // every file comes here with logging on: rows on256, hosted).
  static SubTypeName ofSevenBytes(const uint8_t* text) {
    uint64_t w = 0;
    std::memcpy(&w, text, kMax);
    return ofWord(w);
  }
  // Writes the field: the text and zero bytes up to kSize.
  void store(uint8_t* field) const { std::memcpy(field, bytes_.data(), kSize); }

  size_t size() const {
    size_t n = 0;
    while (n < kMax && bytes_[n] != 0) ++n;
    return n;
  }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), size()}; }

  // The 8 bytes as one number, for hashing.
  uint64_t word() const {
    uint64_t w;
    std::memcpy(&w, bytes_.data(), kSize);
    return w;
  }

  friend bool operator==(const SubTypeName& a, const SubTypeName& b) { return a.word() == b.word(); }
  // memcmp's order, worked out on the bytes as one big-endian number: every
  // record of a table file is compared so when its order is checked.
  friend std::strong_ordering operator<=>(const SubTypeName& a, const SubTypeName& b) {
    return a.ordered() <=> b.ordered();
  }

 private:
  // `w`: the 8 bytes as they lie in memory, the last of them not read.
  static SubTypeName ofWord(uint64_t w) {
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    w &= ~(uint64_t{0xFF} << 56);
    const uint64_t zeros = (w - 0x0101010101010101u) & ~w & 0x8080808080808080u;
    const int length = std::countr_zero(zeros) / 8;
    w &= (uint64_t{1} << (8 * length)) - 1;
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    SubTypeName n;
    std::memcpy(n.bytes_.data(), &w, kSize);
    return n;
  }
  uint64_t ordered() const {
    const uint64_t w = word();
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(w);
    return w;
  }
  void copyText(const uint8_t* text, size_t length) {
    for (size_t i = 0; i < length && i < kMax && text[i] != 0; ++i) bytes_[i] = text[i];
  }
  std::array<uint8_t, kSize> bytes_{};
};

}  // namespace tarvelin
