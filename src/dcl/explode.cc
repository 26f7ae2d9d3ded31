// Expansion of imploded streams (PKWARE Data Compression Library format).
//
// The format
// ----------
// A stream opens with two plain bytes:
//
//   byte 0  literal mode: 0 = each literal is a raw 8-bit byte ("binary"),
//           1 = each literal is Huffman coded with a fixed code that favours
//           text ("ASCII").
//   byte 1  dictionary bits D: 4, 5 or 6, for a window of 64 << D bytes
//           (1024, 2048 or 4096).
//
// Everything after those two bytes is one bit stream, taken from each byte's
// least significant bit upward. Plain multi-bit fields (raw literals, extra
// length bits, low distance bits) arrive low bit first.
//
// The stream is a run of items, each introduced by one flag bit:
//
//   0  a literal: 8 plain bits (mode 0) or one literal code (mode 1).
//   1  a match: a length code and its extra bits, then a distance code and
//      the low distance bits. The match repeats `length` bytes that start
//      `distance` bytes back from the next byte to be produced (distance 1 is
//      the byte just produced). A match may overlap the bytes it produces,
//      which repeats a short pattern.
//
// Lengths. The 16 length symbols stand for the bases 2, 3, ..., 9, 10, 12,
// 16, 24, 40, 72, 136, 264; the first eight have no extra bits, the others
// 1 to 8, whose value is added to the base. The one value that is not a
// length, 264 + 255 = 519, is the end code: the stream is over, and what is
// left of its last byte is padding.
//
// Distances. The distance code gives the high six bits of distance - 1; the
// low bits follow plain: two of them for a match of length 2, D of them for
// any longer match. So a two-byte match reaches at most 256 bytes back, any
// other at most the window size.
//
// The codes. None of the three codes (256 literals, 16 lengths, 64 distance
// high parts) travels in the stream; all are fixed, and each is defined by
// nothing more than the bit length of every symbol's code. The codes follow
// from those lengths canonically: shorter codes come first, codes of one
// length are handed out in symbol order, each code is the previous one plus
// one, shifted left whenever the length grows. Two twists set the format
// apart from, say, deflate: a code is sent from its most significant bit
// down (opposite to the plain fields), and each bit is sent inverted. The
// canonical code 00 of the lone two-bit length symbol (base 3) therefore
// shows up in the stream as the bits 1, 1.
//
// Example: 00 04 82 24 25 8f 80 7f is mode 0, D = 4, the literals 'A' and
// 'I', a match of length 11 at distance 2 and the end code: "AIAIAIAIAIAIA".
//
// The decoder
// -----------
// Each code is turned, at compile time, into a lookup table indexed by the
// next stream bits exactly as they sit in the bit buffer (first bit lowest).
// A code no longer than the table's root width fills every root slot whose
// low bits match it; a longer literal code goes through a small second-level
// table hung off its root prefix. One look-up therefore yields symbol and
// code length; decoding never walks a tree.
//
// Items are decoded on one of two paths. While enough delivered bytes wait
// in the input buffer to cover the longest item, a fast loop decodes without
// checking for the end of the input. Near the end of what was delivered a
// careful path takes one item at a time, checking every field and asking the
// read routine for more only when a field needs bits it cannot have
// otherwise; that is what keeps the decoder from asking for input beyond the
// end code.
//
// The window is a 4096-byte ring, whatever D is. It is also the output
// buffer: whenever it fills it is written out whole, and it keeps serving as
// history afterwards, since the largest distance is exactly 4096.
#include "dcl/explode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

namespace tarvelin::dcl {
namespace {

// ---- the fixed codes ----------------------------------------------------

constexpr unsigned kMaxCodeBits = 13;

// Bit lengths of the literal codes, by byte value.
constexpr std::array<uint8_t, 256> kLiteralBits = {
    11, 12, 12, 12, 12, 12, 12, 12, 12,  8,  7, 12, 12,  7, 12, 12,  // 0x00
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  // 0x10
     4, 10,  8, 12, 10, 12, 10,  8,  7,  7,  8,  9,  7,  6,  7,  8,  // 0x20
     7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8, 12, 11,  7,  9, 11,  // 0x30
    12,  6,  7,  6,  6,  5,  7,  8,  8,  6, 11,  9,  6,  7,  6,  6,  // 0x40
     7, 11,  6,  6,  6,  7,  9,  8,  9,  9, 11,  8, 11,  9, 12,  8,  // 0x50
    12,  5,  6,  6,  6,  5,  6,  6,  6,  5, 11,  7,  5,  6,  5,  5,  // 0x60
     6, 10,  5,  5,  5,  5,  8,  7,  8,  8, 10, 11, 11, 12, 12, 12,  // 0x70
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x80
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x90
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xa0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xb0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xc0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xd0
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  // 0xe0
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xf0
};

// Length symbols: code bit length, base length and number of extra bits.
constexpr std::array<uint8_t, 16> kLengthBits = {3, 2, 3, 3, 4, 4, 4, 5,
                                                 5, 5, 5, 6, 6, 6, 7, 7};
constexpr std::array<uint16_t, 16> kLengthBase = {2,  3,  4,  5,  6,  7,   8,   9,
                                                  10, 12, 16, 24, 40, 72, 136, 264};
constexpr std::array<uint8_t, 16> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0,
                                                  1, 2, 3, 4, 5, 6, 7, 8};
constexpr unsigned kEndCode = 519;
// The most bits one item takes: a match flag, the longest length code with
// its 8 extra bits, the longest distance code and 6 low bits.
constexpr unsigned kLongestItem = 1 + 7 + 8 + 8 + 6;

// Bit lengths of the distance codes, by the distance's high six bits.
constexpr std::array<uint8_t, 64> kDistanceBits = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6,  //
    6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,  //
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,  //
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,  //
};

// ---- lookup tables built from the bit lengths ---------------------------

// A table entry packs a code length (high four bits) with a symbol (low
// twelve). Length 0 marks a root slot whose codes are longer than the root
// width; its low bits then hold the offset of its second-level table.
constexpr unsigned kValueMask = 0x0fff;
constexpr unsigned entryBits(uint16_t entry) { return entry >> 12; }
constexpr uint16_t makeEntry(unsigned bits, unsigned value) {
  return static_cast<uint16_t>((bits << 12) | value);
}

template <size_t Size>
struct CodeTable {
  std::array<uint16_t, Size> entries{};
  unsigned rootBits = 0;
  unsigned subBits = 0;  // index width of every second-level table
};

template <size_t N>
constexpr unsigned longestCode(const std::array<uint8_t, N>& bits) {
  return *std::max_element(bits.begin(), bits.end());
}

// The stream form of every symbol's code: canonical code, inverted, with its
// first bit (the code's most significant) lowest, ready to compare against
// the bit buffer.
template <size_t N>
constexpr std::array<uint16_t, N> streamPatterns(const std::array<uint8_t, N>& bits) {
  std::array<unsigned, kMaxCodeBits + 1> count{};
  for (uint8_t b : bits) {
    if (b == 0 || b > kMaxCodeBits) throw "code length out of range";
    ++count[b];
  }
  std::array<unsigned, kMaxCodeBits + 2> next{};
  for (unsigned len = 1, code = 0; len <= kMaxCodeBits; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::array<uint16_t, N> patterns{};
  for (size_t sym = 0; sym < N; ++sym) {
    const unsigned len = bits[sym];
    const unsigned inverted = ~next[len]++ & ((1u << len) - 1);
    unsigned reversed = 0;
    for (unsigned i = 0; i < len; ++i) reversed |= ((inverted >> (len - 1 - i)) & 1u) << i;
    patterns[sym] = static_cast<uint16_t>(reversed);
  }
  return patterns;
}

// Number of entries of the table for `bits` with the given root width.
template <size_t N>
constexpr size_t tableSize(const std::array<uint8_t, N>& bits, unsigned rootBits) {
  const unsigned longest = longestCode(bits);
  if (longest <= rootBits) return size_t{1} << rootBits;
  const auto patterns = streamPatterns(bits);
  std::array<bool, (1u << kMaxCodeBits)> linked{};
  size_t subTables = 0;
  for (size_t sym = 0; sym < N; ++sym) {
    if (bits[sym] <= rootBits) continue;
    const unsigned prefix = patterns[sym] & ((1u << rootBits) - 1);
    if (!linked[prefix]) {
      linked[prefix] = true;
      ++subTables;
    }
  }
  return (size_t{1} << rootBits) + (subTables << (longest - rootBits));
}

template <size_t Size, size_t N>
constexpr CodeTable<Size> buildTable(const std::array<uint8_t, N>& bits, unsigned rootBits) {
  CodeTable<Size> table;
  table.rootBits = rootBits;
  const unsigned longest = longestCode(bits);
  table.subBits = longest > rootBits ? longest - rootBits : 0;
  const auto patterns = streamPatterns(bits);
  size_t nextSub = size_t{1} << rootBits;
  for (size_t sym = 0; sym < N; ++sym) {
    const unsigned len = bits[sym];
    const unsigned pattern = patterns[sym];
    if (len <= rootBits) {
      for (unsigned fill = pattern; fill < (1u << rootBits); fill += 1u << len)
        table.entries[fill] = makeEntry(len, static_cast<unsigned>(sym));
      continue;
    }
    const unsigned prefix = pattern & ((1u << rootBits) - 1);
    if (table.entries[prefix] == 0) {
      table.entries[prefix] = makeEntry(0, static_cast<unsigned>(nextSub));
      nextSub += size_t{1} << table.subBits;
    }
    const unsigned base = table.entries[prefix] & kValueMask;
    const unsigned rest = pattern >> rootBits;
    for (unsigned fill = rest; fill < (1u << table.subBits); fill += 1u << (len - rootBits))
      table.entries[base + fill] = makeEntry(len, static_cast<unsigned>(sym));
  }
  // Every slot must be taken: the lengths describe a complete prefix code, so
  // any bit sequence decodes to some symbol.
  for (uint16_t entry : table.entries)
    if (entry == 0) throw "code lengths do not form a complete code";
  return table;
}

constexpr unsigned kLiteralRoot = 10;
constexpr auto kLiteralCode =
    buildTable<tableSize(kLiteralBits, kLiteralRoot)>(kLiteralBits, kLiteralRoot);
constexpr auto kLengthCode = buildTable<tableSize(kLengthBits, 7)>(kLengthBits, 7);
constexpr auto kDistanceCode = buildTable<tableSize(kDistanceBits, 8)>(kDistanceBits, 8);

static_assert(longestCode(kLengthBits) <= 7 && longestCode(kDistanceBits) <= 8);
static_assert(1 + longestCode(kLiteralBits) <= kLongestItem && kLongestItem <= 57);
static_assert(kLengthBase[15] + (1u << kLengthExtra[15]) - 1 == kEndCode);

template <size_t Size>
constexpr uint16_t lookup(const CodeTable<Size>& table, uint64_t bits) {
  uint16_t entry = table.entries[bits & ((1u << table.rootBits) - 1)];
  if (entryBits(entry) == 0) {
    const unsigned sub = static_cast<unsigned>(bits >> table.rootBits) & ((1u << table.subBits) - 1);
    entry = table.entries[(entry & kValueMask) + sub];
  }
  return entry;
}

// ---- the decoder --------------------------------------------------------

constexpr size_t kWindowSize = 4096;
constexpr size_t kWindowMask = kWindowSize - 1;

class Exploder {
 public:
  Exploder(const ExplodeRead& read, const ExplodeWrite& write) : read_(read), write_(write) {}

  // Decodes up to the end code or the first fault. Output still in the
  // window afterwards is written by flush().
  ExplodeResult run();
  bool flush();
  ExplodeCounts counts() const;

 private:
  void topUp();
  bool pull();
  bool need(unsigned n);
  bool needMore(unsigned n);
  unsigned take(unsigned n);
  template <size_t Size>
  int decode(const CodeTable<Size>& table);
  int literal();
  std::optional<ExplodeResult> decodeItem();
  template <unsigned Mode>
  std::optional<ExplodeResult> decodeBuffered();
  bool put(uint8_t byte);
  ExplodeResult copy(unsigned distance, unsigned length);

  const ExplodeRead& read_;
  const ExplodeWrite& write_;

  // Input: bytes delivered by the read routine, and a bit buffer in front of
  // them that holds bitCount_ bits, the next one lowest; all higher bits are
  // zero.
  std::array<uint8_t, kExplodeReadChunk> input_;
  size_t inPos_ = 0;
  size_t inEnd_ = 0;
  bool inputEnded_ = false;
  uint64_t bits_ = 0;
  unsigned bitCount_ = 0;
  uint64_t delivered_ = 0;

  unsigned literalMode_ = 0;
  unsigned dictionaryBits_ = 0;

  // Output: the ring; window_[0, next_) is produced but not yet written.
  std::array<uint8_t, kWindowSize> window_;
  size_t next_ = 0;
  uint64_t produced_ = 0;
  uint64_t written_ = 0;
};

// All working state lives in one Exploder on the caller's stack.
static_assert(sizeof(Exploder) < 6400);

// Moves buffered input bytes into the bit buffer while they fit.
void Exploder::topUp() {
  while (bitCount_ <= 56 && inPos_ < inEnd_) {
    bits_ |= static_cast<uint64_t>(input_[inPos_++]) << bitCount_;
    bitCount_ += 8;
  }
}

// Asks the read routine for the next chunk. Only called with the input
// buffer drained, so nothing delivered earlier is dropped.
bool Exploder::pull() {
  if (inputEnded_) return false;
  size_t got = read_(input_.data(), input_.size());
  if (got == 0) {
    inputEnded_ = true;
    return false;
  }
  got = std::min(got, input_.size());  // never trust a claim beyond the buffer
  inPos_ = 0;
  inEnd_ = got;
  delivered_ += got;
  return true;
}

// Makes at least n (<= 57) bits available; false when the input ends first.
// The read routine is called only when the buffered bytes cannot supply them.
bool Exploder::need(unsigned n) {
  if (bitCount_ >= n) return true;
  return needMore(n);
}

bool Exploder::needMore(unsigned n) {
  while (bitCount_ < n) {
    topUp();
    if (bitCount_ >= n) break;
    if (!pull()) return false;
  }
  return true;
}

// Takes n bits that need() has made available, first bit lowest.
unsigned Exploder::take(unsigned n) {
  const unsigned value = static_cast<unsigned>(bits_ & ((uint64_t{1} << n) - 1));
  bits_ >>= n;
  bitCount_ -= n;
  return value;
}

// Decodes one symbol, or -1 when the input ends inside its code. The look-up
// may see fewer real bits than the longest code (the missing ones read as
// zero); an entry no longer than the real bits is still exact, because no
// code is a prefix of another.
template <size_t Size>
int Exploder::decode(const CodeTable<Size>& table) {
  for (;;) {
    const uint16_t entry = lookup(table, bits_);
    const unsigned len = entryBits(entry);
    if (len <= bitCount_) {
      take(len);
      return entry & kValueMask;
    }
    if (!need(bitCount_ + 1)) return -1;
  }
}

int Exploder::literal() {
  if (literalMode_ == 1) return decode(kLiteralCode);
  if (!need(8)) return -1;
  return static_cast<int>(take(8));
}

bool Exploder::put(uint8_t byte) {
  window_[next_++] = byte;
  ++produced_;
  return next_ < kWindowSize || flush();
}

// Writes what the window holds unwritten and starts it over; the bytes stay
// in place as history.
bool Exploder::flush() {
  if (next_ == 0) return true;
  const size_t size = next_;
  next_ = 0;
  if (!write_(window_.data(), size)) return false;
  written_ += size;
  return true;
}

ExplodeResult Exploder::copy(unsigned distance, unsigned length) {
  if (distance > produced_) return ExplodeResult::DistanceTooFar;
  produced_ += length;
  while (length > 0) {
    const size_t from = (next_ + kWindowSize - distance) & kWindowMask;
    const size_t n = std::min({size_t{length}, kWindowSize - next_, kWindowSize - from});
    uint8_t* dst = window_.data() + next_;
    const uint8_t* src = window_.data() + from;
    // Copying forward byte by byte is always right, also when the match
    // overlaps the bytes it produces. When the source lies ahead in the ring
    // or ends before the destination starts, a block move gives the same
    // bytes faster.
    if (n >= 16 && (from > next_ || next_ - from >= n)) {
      std::memmove(dst, src, n);
    } else {
      for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
    next_ += n;
    length -= static_cast<unsigned>(n);
    if (next_ == kWindowSize && !flush()) return ExplodeResult::WriteFailed;
  }
  return ExplodeResult::Ok;
}

// One item, every field checked against the end of the input. Empty when
// decoding goes on.
std::optional<ExplodeResult> Exploder::decodeItem() {
  if (!need(1)) return ExplodeResult::InputExhausted;
  if (take(1) == 0) {
    const int byte = literal();
    if (byte < 0) return ExplodeResult::InputExhausted;
    if (!put(static_cast<uint8_t>(byte))) return ExplodeResult::WriteFailed;
    return std::nullopt;
  }

  const int lengthSym = decode(kLengthCode);
  if (lengthSym < 0 || !need(kLengthExtra[lengthSym])) return ExplodeResult::InputExhausted;
  const unsigned length = kLengthBase[lengthSym] + take(kLengthExtra[lengthSym]);
  if (length == kEndCode) return ExplodeResult::Ok;

  const int high = decode(kDistanceCode);
  const unsigned lowBits = length == 2 ? 2 : dictionaryBits_;
  if (high < 0 || !need(lowBits)) return ExplodeResult::InputExhausted;
  const unsigned distance = (static_cast<unsigned>(high) << lowBits) + take(lowBits) + 1;
  const ExplodeResult result = copy(distance, length);
  if (result != ExplodeResult::Ok) return result;
  return std::nullopt;
}

// Copies `length` bytes from `src` to `dst` the way a forward byte-by-byte
// copy would, where `src` lies `distance` bytes behind `dst`; a source that
// does not overlap dst[0, length) at all may pass any distance of at least
// `length`. No byte outside dst[0, length) is touched. With a distance of at
// least eight, eight bytes at a time read only bytes that are already final,
// the last group overlapping the one before it.
inline void copyMatch(uint8_t* dst, const uint8_t* src, size_t length, size_t distance) {
  const auto move8 = [](uint8_t* d, const uint8_t* s) {
    uint64_t v;
    std::memcpy(&v, s, 8);
    std::memcpy(d, &v, 8);
  };
  if (distance >= 8) {
    if (length >= 8) {
      size_t i = 0;
      for (; i + 8 <= length; i += 8) move8(dst + i, src + i);
      if (i < length) move8(dst + length - 8, src + length - 8);
    } else if (length >= 4) {
      // Source and destination are apart here (distance > length): two
      // overlapping four-byte moves cover the match exactly.
      uint32_t a, b;
      std::memcpy(&a, src, 4);
      std::memcpy(&b, src + length - 4, 4);
      std::memcpy(dst, &a, 4);
      std::memcpy(dst + length - 4, &b, 4);
    } else {
      for (size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
  } else if (distance == 1) {
    std::memset(dst, *src, length);
  } else {
    for (size_t i = 0; i < length; ++i) dst[i] = src[i];
  }
}

// The same as decodeItem, repeated, for as long as the bit buffer holds a
// whole item's worth of bits or can be topped up to that from eight bytes
// waiting in the input buffer: no field then needs a check. The bit buffer
// and the window position are held in locals meanwhile, which lets the
// compiler keep them in registers (stores into the window could otherwise
// alias the members); the literal mode is fixed per instance. Matches are
// copied in place unless their source or destination crosses the end of the
// ring, or their source lies ahead in the ring and overlaps the destination;
// those go through copy(). Empty when the buffered input ran low.
template <unsigned Mode>
std::optional<ExplodeResult> Exploder::decodeBuffered() {
  uint64_t bits = bits_;
  unsigned count = bitCount_;
  size_t pos = inPos_;
  const size_t end = inEnd_;
  uint8_t* const window = window_.data();
  size_t next = next_;
  uint64_t produced = produced_;
  const unsigned dictionaryBits = dictionaryBits_;
  const auto takeBits = [&](unsigned n) {
    const unsigned value = static_cast<unsigned>(bits & ((uint64_t{1} << n) - 1));
    bits >>= n;
    count -= n;
    return value;
  };
  const auto decodeSymbol = [&](const auto& table) {
    const uint16_t entry = lookup(table, bits);
    takeBits(entryBits(entry));
    return entry & kValueMask;
  };
  // Writes the full window out; false when the write routine failed.
  const auto windowFull = [&] {
    next_ = next;
    const bool ok = flush();
    next = next_;
    return ok;
  };

  std::optional<ExplodeResult> done;
  for (;;) {
    if (count < kLongestItem) {
      if (end - pos < 8) break;
      // count < 30, so at least four whole bytes fit.
      const unsigned room = (64 - count) / 8;
      uint64_t word;
      std::memcpy(&word, input_.data() + pos, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      if (room < 8) word &= (uint64_t{1} << (8 * room)) - 1;
      bits |= word << count;
      pos += room;
      count += 8 * room;
    }

    if (takeBits(1) == 0) {
      const unsigned byte = Mode == 1 ? decodeSymbol(kLiteralCode) : takeBits(8);
      window[next++] = static_cast<uint8_t>(byte);
      ++produced;
      if (next == kWindowSize && !windowFull()) {
        done = ExplodeResult::WriteFailed;
        break;
      }
      continue;
    }
    const unsigned lengthSym = decodeSymbol(kLengthCode);
    const unsigned length = kLengthBase[lengthSym] + takeBits(kLengthExtra[lengthSym]);
    if (length == kEndCode) {
      done = ExplodeResult::Ok;
      break;
    }
    const unsigned high = decodeSymbol(kDistanceCode);
    const unsigned lowBits = length == 2 ? 2 : dictionaryBits;
    const unsigned distance = (high << lowBits) + takeBits(lowBits) + 1;
    if (distance > produced) {
      done = ExplodeResult::DistanceTooFar;
      break;
    }
    // The fast copy takes a source behind the destination in the ring, or a
    // source past the ring's end (ahead of the destination) that stays clear
    // of it; anything else goes the long way.
    bool copied = false;
    if (distance <= next) {
      if (next + length <= kWindowSize) {
        copyMatch(window + next, window + next - distance, length, distance);
        copied = true;
      }
    } else {
      const size_t from = next + kWindowSize - distance;
      if (next + length <= from && from + length <= kWindowSize) {
        copyMatch(window + next, window + from, length, kWindowSize);
        copied = true;
      }
    }
    if (copied) {
      next += length;
      produced += length;
      if (next == kWindowSize && !windowFull()) {
        done = ExplodeResult::WriteFailed;
        break;
      }
      continue;
    }
    next_ = next;
    produced_ = produced;
    const ExplodeResult result = copy(distance, length);
    next = next_;
    produced = produced_;
    if (result != ExplodeResult::Ok) {
      done = result;
      break;
    }
  }
  bits_ = bits;
  bitCount_ = count;
  inPos_ = pos;
  next_ = next;
  produced_ = produced;
  return done;
}

ExplodeResult Exploder::run() {
  if (!need(8)) return ExplodeResult::InputExhausted;
  literalMode_ = take(8);
  if (literalMode_ > 1) return ExplodeResult::BadLiteralMode;
  if (!need(8)) return ExplodeResult::InputExhausted;
  dictionaryBits_ = take(8);
  if (dictionaryBits_ < 4 || dictionaryBits_ > 6) return ExplodeResult::BadDictionaryBits;

  for (;;) {
    if (auto done = literalMode_ == 1 ? decodeBuffered<1>() : decodeBuffered<0>()) return *done;
    if (auto done = decodeItem()) return *done;
  }
}

ExplodeCounts Exploder::counts() const {
  ExplodeCounts c;
  c.delivered = delivered_;
  c.used = delivered_ - (inEnd_ - inPos_) - bitCount_ / 8;
  c.written = written_;
  return c;
}

}  // namespace

ExplodeResult explode(const ExplodeRead& read, const ExplodeWrite& write, ExplodeCounts* counts) {
  Exploder exploder(read, write);
  ExplodeResult result = exploder.run();
  // Whatever was decoded before a fault in the stream is written too.
  if (result != ExplodeResult::WriteFailed && !exploder.flush() && result == ExplodeResult::Ok)
    result = ExplodeResult::WriteFailed;
  if (counts != nullptr) *counts = exploder.counts();
  return result;
}

std::string_view describe(ExplodeResult result) {
  switch (result) {
    case ExplodeResult::Ok:
      return "ok";
    case ExplodeResult::BadLiteralMode:
      return "unknown literal mode";
    case ExplodeResult::BadDictionaryBits:
      return "unknown dictionary size";
    case ExplodeResult::DistanceTooFar:
      return "match reaches before the start of the data";
    case ExplodeResult::InputExhausted:
      return "compressed data ends too early";
    case ExplodeResult::WriteFailed:
      return "output could not be written";
  }
  return "unknown error";
}

}  // namespace tarvelin::dcl
