/*
 * Compresses a byte string into one stream of literals and back references. The fixed code tables
 * are worked out at compile time; implode() checks its arguments, and Imploder::run() walks the
 * input once from front to back. At each position find() looks for an earlier copy, worthIt()
 * compares its price with plain literals, and literal() or match() sends the choice through
 * BitWriter into the result. A position must be searched before it is inserted into the hash
 * tables, and positions must be inserted in rising order.
 */
#include "implode/implode_encoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tarvelin::imploder {
namespace {

// ---- the fixed codes ----------------------------------------------------
//
// The same bit lengths dcl::explode decodes with. Each code is canonical
// (shorter codes first, codes of one length in symbol order) and travels
// most significant bit first with every bit inverted; codeOf() turns a
// symbol into the bits to emit, first bit lowest.

constexpr unsigned kMaxCodeBits = 13;

// Both the codes and the prices in literalCost() come from these lengths. Changing one entry
// shifts the canonical codes of other symbols too, so the decoder must hold the same table.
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

// Length symbols 0..15: code bit length, base length, extra bits.
constexpr std::array<uint8_t, 16> kLengthBits = {3, 2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7};
// The seventeenth entry only closes the range of symbol 15. Symbol 9 has base 12 and two extra
// bits, so it covers 12 to 15, and the next base is 16.
constexpr std::array<uint16_t, 17> kLengthBase = {2,  3,  4,  5,  6,  7,   8,   9,  10,
                                                  12, 16, 24, 40, 72, 136, 264, 520};
constexpr std::array<uint8_t, 16> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// Distance codes, by the high six bits of distance - 1.
constexpr std::array<uint8_t, 64> kDistanceBits = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6,  //
    6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,  //
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,  //
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,  //
};

constexpr unsigned kMinMatch = 2;
constexpr unsigned kMaxMatch = 518;  // 519 is the end code
constexpr unsigned kEndLength = 519;

struct Code {
  uint16_t bits = 0;  // in emission order, first bit lowest
  uint8_t length = 0;
};

// Counts the codes of each length, derives the first code of each length, then numbers the symbols
// in order. For kLengthBits, one 2-bit code gives first 3-bit code (0 + 1) << 1 = 2. Symbol 0
// takes 010 and symbol 2 takes 011, which inverts to 100 and is stored reversed as 001, so that
// the lowest bit goes out first.
template <size_t N>
constexpr std::array<Code, N> codesOf(const std::array<uint8_t, N>& lengths) {
  std::array<unsigned, kMaxCodeBits + 1> count{};
  for (uint8_t len : lengths) ++count[len];
  std::array<unsigned, kMaxCodeBits + 1> next{};
  for (unsigned len = 1, code = 0; len <= kMaxCodeBits; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::array<Code, N> codes{};
  for (size_t sym = 0; sym < N; ++sym) {
    const unsigned len = lengths[sym];
    const unsigned inverted = ~next[len]++ & ((1u << len) - 1);
    unsigned reversed = 0;
    for (unsigned i = 0; i < len; ++i) reversed |= ((inverted >> (len - 1 - i)) & 1u) << i;
    codes[sym] = Code{static_cast<uint16_t>(reversed), static_cast<uint8_t>(len)};
  }
  return codes;
}

constexpr auto kLiteralCodes = codesOf(kLiteralBits);
constexpr auto kLengthCodes = codesOf(kLengthBits);
constexpr auto kDistanceCodes = codesOf(kDistanceBits);

// The length symbol of every length 2..519.
constexpr std::array<uint8_t, kEndLength + 1> kLengthSymbol = [] {
  // Lengths 0 and 1 keep symbol 0 but have no code of their own; worthIt() turns them away before
  // the table is read.
  std::array<uint8_t, kEndLength + 1> sym{};
  for (unsigned s = 0; s < 16; ++s)
    for (unsigned len = kLengthBase[s]; len < kLengthBase[s + 1]; ++len) sym[len] = static_cast<uint8_t>(s);
  return sym;
}();

// ---- output -------------------------------------------------------------

class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  // Appends the low `n` (<= 32) bits of `value`, lowest first.
  void put(uint32_t value, unsigned n) {
    // Fewer than 8 bits wait here between calls, so 32 more fit the 64-bit accumulator. With n = 0
    // the mask is 0 and nothing is added, which symbols without extra bits rely on.
    acc_ |= static_cast<uint64_t>(value & ((uint64_t{1} << n) - 1)) << count_;
    count_ += n;
    while (count_ >= 8) {
      out_.push_back(static_cast<char>(acc_ & 0xff));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  void put(Code code) { put(code.bits, code.length); }
  void finish() {
    if (count_ > 0) out_.push_back(static_cast<char>(acc_ & 0xff));
    acc_ = 0;
    count_ = 0;
  }

 private:
  std::string& out_;
  uint64_t acc_ = 0;
  unsigned count_ = 0;
};

// ---- matching -----------------------------------------------------------

struct Match {
  unsigned length = 0;  // 0: none
  unsigned distance = 0;
};

class Imploder {
 public:
  Imploder(std::string_view data, bool ascii, unsigned dictionaryBits)
      : data_(reinterpret_cast<const uint8_t*>(data.data())),
        size_(data.size()),
        ascii_(ascii),
        dictBits_(dictionaryBits),
        window_(64u << dictionaryBits),
        head3_(size_t{1} << kHashBits, 0),
        head2_(size_t{1} << 16, 0),
        prev_(kChainSize, 0) {}

  std::string run();

 private:
  static constexpr unsigned kHashBits = 15;
  static constexpr size_t kChainSize = 4096;  // the largest window
  static constexpr unsigned kMaxChain = 48;
  static constexpr unsigned kGoodEnough = 128;  // stop searching at this length

  // Needs three bytes at pos. Different triples may share a hash, so find() compares the bytes
  // themselves; key2() is exact and needs no such check.
  unsigned hash3(size_t pos) const {
    const uint32_t v = (uint32_t{data_[pos]} << 16) | (uint32_t{data_[pos + 1]} << 8) | data_[pos + 2];
    return (v * 2654435761u) >> (32 - kHashBits);
  }
  unsigned key2(size_t pos) const { return (unsigned{data_[pos]} << 8) | data_[pos + 1]; }

  // Positions are stored plus one, so that 0 means "none".
  void insert(size_t pos) {
    if (pos + 1 >= size_) return;
    head2_[key2(pos)] = static_cast<uint32_t>(pos + 1);
    if (pos + 2 >= size_) return;
    uint32_t& head = head3_[hash3(pos)];
    // The old head must be saved before it is replaced. A slot is reused after 4096 positions, but
    // find(pos) runs before insert(pos), so the link of a candidate exactly 4096 back is still
    // intact.
    prev_[pos % kChainSize] = head;
    head = static_cast<uint32_t>(pos + 1);
  }

  // The copy may overlap pos: in five equal bytes, position 1 matches position 0 for length 4 at
  // distance 1.
  unsigned matchLength(size_t from, size_t pos, unsigned limit) const {
    unsigned n = 0;
    while (n < limit && data_[from + n] == data_[pos + n]) ++n;
    return n;
  }

  Match find(size_t pos) const;
  unsigned literalCost(size_t pos) const { return 1 + (ascii_ ? kLiteralBits[data_[pos]] : 8u); }
  // In bits: length 2 at distance 5 costs 1 + 3 + 0 + 4 + 2 = 10, against 18 for two raw literals.
  unsigned matchCost(Match m) const {
    const unsigned sym = kLengthSymbol[m.length];
    const unsigned low = m.length == 2 ? 2 : dictBits_;
    return 1 + kLengthBits[sym] + kLengthExtra[sym] + kDistanceBits[(m.distance - 1) >> low] + low;
  }
  // A match is taken only when it is shorter than its bytes as literals.
  bool worthIt(Match m, size_t pos) const {
    if (m.length < kMinMatch) return false;
    // A match costs at most 1 + 15 + 8 + 6 = 30 bits, so the sum can stop once it passes 64
    // without changing the answer.
    unsigned literals = 0;
    for (unsigned i = 0; i < m.length && literals <= 64; ++i) literals += literalCost(pos + i);
    return matchCost(m) < literals;
  }

  void literal(size_t pos) {
    out_.put(0, 1);
    if (ascii_) {
      out_.put(kLiteralCodes[data_[pos]]);
    } else {
      out_.put(data_[pos], 8);
    }
  }
  void match(Match m) {
    const unsigned sym = kLengthSymbol[m.length];
    out_.put(1, 1);
    out_.put(kLengthCodes[sym]);
    out_.put(m.length - kLengthBase[sym], kLengthExtra[sym]);
    // The end code is length 519: symbol 15 with extra bits 519 - 264 = 255, and no distance after
    // it.
    if (m.length == kEndLength) return;
    const unsigned low = m.length == 2 ? 2 : dictBits_;
    // With 6 dictionary bits, distance 100 gives d = 99, sent as distance symbol 1 and low bits
    // 35.
    const unsigned d = m.distance - 1;
    out_.put(kDistanceCodes[d >> low]);
    out_.put(d & ((1u << low) - 1), low);
  }

  const uint8_t* data_;
  size_t size_;
  bool ascii_;
  unsigned dictBits_;
  size_t window_;
  std::vector<uint32_t> head3_;
  std::vector<uint32_t> head2_;
  std::vector<uint32_t> prev_;
  std::string result_;
  // Holds a reference to result_, so a copied Imploder would write into the string of the one it
  // was copied from.
  BitWriter out_{result_};
};

Match Imploder::find(size_t pos) const {
  Match best;
  if (pos + kMinMatch > size_) return best;
  const unsigned limit = static_cast<unsigned>(std::min<size_t>(kMaxMatch, size_ - pos));
  if (pos + 2 < size_) {
    uint32_t cand = head3_[hash3(pos)];
    for (unsigned steps = 0; cand != 0 && steps < kMaxChain; ++steps) {
      const size_t from = cand - 1;
      const size_t distance = pos - from;
      // Links lead to ever older positions, so the first one outside the window ends the search.
      if (distance > window_) break;
      // Cheap rejection: the candidate must beat the best on its next byte.
      if (best.length == 0 || data_[from + best.length] == data_[pos + best.length]) {
        const unsigned n = matchLength(from, pos, limit);
        if (n > best.length && n >= 3) {
          best = Match{n, static_cast<unsigned>(distance)};
          // Stopping at the limit also keeps the quick check above from reading data_[size_] when
          // the match reaches the end of the input.
          if (n >= kGoodEnough || n == limit) break;
        }
      }
      cand = prev_[from % kChainSize];
    }
  }
  if (best.length == 0) {
    // A two-byte match reaches at most 256 bytes back.
    const uint32_t cand = head2_[key2(pos)];
    if (cand != 0 && pos - (cand - 1) <= std::min<size_t>(256, window_))
      best = Match{2, static_cast<unsigned>(pos - (cand - 1))};
  }
  return best;
}

std::string Imploder::run() {
  result_.reserve(size_ / 2 + 16);
  result_.push_back(static_cast<char>(ascii_ ? 1 : 0));
  result_.push_back(static_cast<char>(dictBits_));
  size_t pos = 0;
  Match cur = find(pos);
  while (pos < size_) {
    // Comes after find(pos), or the position would find itself at distance 0.
    insert(pos);
    if (!worthIt(cur, pos)) {
      literal(pos);
      ++pos;
      cur = find(pos);
      continue;
    }
    // One step of lazy evaluation: a longer match one byte on wins.
    if (cur.length < kGoodEnough && pos + 1 < size_) {
      const Match next = find(pos + 1);
      if (next.length > cur.length && worthIt(next, pos + 1)) {
        literal(pos);
        ++pos;
        cur = next;
        continue;
      }
    }
    match(cur);
    // The bytes inside the match are inserted as well, so later matches can start in the middle of
    // it.
    for (size_t i = pos + 1; i < pos + cur.length; ++i) insert(i);
    pos += cur.length;
    cur = find(pos);
  }
  // Empty input gets here directly and yields four bytes: the header and 1 + 7 + 8 = 16 bits of
  // end code.
  match(Match{kEndLength, 0});
  out_.finish();
  // Moves the result out, so one Imploder serves for one run.
  return std::move(result_);
}

}  // namespace

std::string implode(std::string_view data, bool asciiLiterals, int dictionaryBits) {
  if (dictionaryBits < 4 || dictionaryBits > 6)
    throw std::invalid_argument("dictionary bits must be 4, 5 or 6");
  // Positions plus one are kept in 32 bits.
  if (data.size() >= UINT32_MAX) throw std::invalid_argument("input too large");
  Imploder imploder(data, asciiLiterals, static_cast<unsigned>(dictionaryBits));
  return imploder.run();
}

}  // namespace tarvelin::imploder
