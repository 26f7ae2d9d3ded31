#include "dcl/explode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"

namespace tarvelin::dcl {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes loadFixture(const std::string& name) {
  std::string bytes = tarvelin::testing::implodeFixture(name);
  return Bytes(bytes.begin(), bytes.end());
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Runs explode over `input`, handing out at most `piece` bytes per read call,
// and records what came out and how the routines were used.
struct Outcome {
  ExplodeResult result = ExplodeResult::Ok;
  ExplodeCounts counts;
  Bytes output;
  size_t readCalls = 0;
  size_t readsAfterEnd = 0;  // calls made after a read had returned 0
  size_t largestRequest = 0;
  size_t largestWrite = 0;
  size_t emptyWrites = 0;
};

Outcome explodeAll(const Bytes& input, size_t piece = SIZE_MAX, size_t failingWrite = SIZE_MAX) {
  Outcome run;
  size_t pos = 0;
  bool ended = false;
  size_t writes = 0;
  auto read = [&](uint8_t* buf, size_t size) {
    ++run.readCalls;
    if (ended) ++run.readsAfterEnd;
    run.largestRequest = std::max(run.largestRequest, size);
    const size_t n = std::min({size, piece, input.size() - pos});
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(pos), n, buf);
    pos += n;
    ended = n == 0;
    return n;
  };
  auto write = [&](const uint8_t* buf, size_t size) {
    if (size == 0) ++run.emptyWrites;
    run.largestWrite = std::max(run.largestWrite, size);
    if (++writes == failingWrite) return false;
    run.output.insert(run.output.end(), buf, buf + size);
    return true;
  };
  run.result = explode(read, write, &run.counts);
  return run;
}

// Builds a stream bit by bit: plain fields go low bit first, codes are given
// as their bits in stream order.
class StreamBuilder {
 public:
  StreamBuilder(uint8_t mode, uint8_t dictionaryBits) : bytes_{mode, dictionaryBits} {}
  StreamBuilder& plain(unsigned value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) bit((value >> i) & 1);
    return *this;
  }
  StreamBuilder& code(const char* bits) {
    for (; *bits; ++bits) bit(*bits == '1');
    return *this;
  }
  StreamBuilder& literal(uint8_t byte) { return code("0").plain(byte, 8); }
  StreamBuilder& end() { return code("1" "0000000").plain(255, 8); }
  Bytes bytes() const { return bytes_; }

 private:
  void bit(bool b) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(1u << (used_ % 8));
    ++used_;
  }
  Bytes bytes_;
  unsigned used_ = 0;
};

// ---- the fixture streams ----------------------------------------------

struct Fixture {
  std::string stream;
  std::string original;
};

std::vector<Fixture> allFixtures() {
  std::vector<Fixture> out;
  for (const char* name : {"text", "runs", "noise"})
    for (const char* mode : {"binary", "ascii"})
      for (const char* dict : {"small", "medium", "large"})
        out.push_back({std::string(name) + "." + mode + "." + dict + ".imp", std::string(name) + ".bin"});
  return out;
}

class ExplodeStreamTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(ExplodeStreamTest, DecodesToOriginal) {
  const Bytes stream = loadFixture(GetParam().stream);
  const Bytes original = loadFixture(GetParam().original);
  const Outcome run = explodeAll(stream);
  ASSERT_EQ(run.result, ExplodeResult::Ok);
  EXPECT_TRUE(run.output == original);
  EXPECT_EQ(run.counts.written, original.size());
  EXPECT_EQ(run.counts.delivered, stream.size());
  // The encoder may close with one padding byte after a byte-aligned end code.
  EXPECT_LE(run.counts.used, stream.size());
  EXPECT_GE(run.counts.used + 1, stream.size());
  EXPECT_LE(run.largestRequest, kExplodeReadChunk);
  EXPECT_LE(run.largestWrite, 4096u);
  EXPECT_EQ(run.emptyWrites, 0u);
}

// Fed one byte per call, the decoder gives the same output and never asks for
// a byte beyond the one that completes the end code.
TEST_P(ExplodeStreamTest, OneByteAtATimeNeedsNothingPastTheEndCode) {
  const Bytes stream = loadFixture(GetParam().stream);
  const Outcome whole = explodeAll(stream);
  const Outcome single = explodeAll(stream, 1);
  ASSERT_EQ(single.result, ExplodeResult::Ok);
  EXPECT_TRUE(single.output == whole.output);
  EXPECT_EQ(single.counts.delivered, whole.counts.used);
  EXPECT_EQ(single.counts.used, whole.counts.used);
  EXPECT_EQ(single.readsAfterEnd, 0u);
}

// Bytes after the end code may be delivered, but are left unused.
TEST_P(ExplodeStreamTest, TrailingBytesAreIgnored) {
  const Bytes stream = loadFixture(GetParam().stream);
  const Outcome clean = explodeAll(stream);
  Bytes padded = stream;
  padded.insert(padded.end(), 100, 0xa5);
  const Outcome run = explodeAll(padded);
  ASSERT_EQ(run.result, ExplodeResult::Ok);
  EXPECT_TRUE(run.output == clean.output);
  EXPECT_EQ(run.counts.used, clean.counts.used);
}

// A stream cut short of its end code fails, with what it did write being the
// start of the original. Streams up to 1 KiB are cut at every byte; longer
// ones at every byte of their first and last 64 and at every 11th between,
// which keeps the test quick under the sanitizers.
TEST_P(ExplodeStreamTest, TruncationFails) {
  const Bytes stream = loadFixture(GetParam().stream);
  const Bytes original = loadFixture(GetParam().original);
  const size_t needed = explodeAll(stream).counts.used;
  const bool everyByte = needed <= 1024;
  for (size_t cut = 0; cut < needed; ++cut) {
    if (!everyByte && cut >= 64 && cut + 64 < needed && cut % 11 != 0) continue;
    const Outcome run = explodeAll(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
    ASSERT_EQ(run.result, ExplodeResult::InputExhausted) << "cut at " << cut;
    ASSERT_LE(run.output.size(), original.size());
    ASSERT_TRUE(std::equal(run.output.begin(), run.output.end(), original.begin())) << "cut at " << cut;
  }
  EXPECT_EQ(explodeAll(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(needed))).result,
            ExplodeResult::Ok);
}

INSTANTIATE_TEST_SUITE_P(Streams, ExplodeStreamTest, ::testing::ValuesIn(allFixtures()),
                         [](const auto& p) {
                           std::string name = p.param.stream.substr(0, p.param.stream.size() - 4);
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// ---- small streams, valid and hostile -----------------------------------

const Bytes kExample = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f};

TEST(ExplodeTest, PublishedExample) {
  const Outcome run = explodeAll(kExample);
  ASSERT_EQ(run.result, ExplodeResult::Ok);
  EXPECT_EQ(text(run.output), "AIAIAIAIAIAIA");
  EXPECT_EQ(run.counts.used, 8u);
  EXPECT_EQ(explodeAll(kExample, 1).counts.delivered, 8u);
}

// 4096 distinct-looking bytes, then a match reaching back the whole window.
Bytes windowTestStream(Bytes& expected) {
  StreamBuilder s(0, 6);
  uint32_t x = 12345;
  for (int i = 0; i < 4096; ++i) {
    x = x * 1103515245u + 12345u;
    expected.push_back(static_cast<uint8_t>(x >> 16));
    s.literal(expected.back());
  }
  // Length 264 + 254 = 518; distance code 63 (stream bits 00000000), low 63.
  s.code("1" "0000000").plain(254, 8).code("00000000").plain(63, 6).end();
  for (int i = 0; i < 518; ++i) expected.push_back(expected[static_cast<size_t>(i)]);
  return s.bytes();
}

struct Case {
  const char* name;
  Bytes input;
  ExplodeResult result;
  std::string output;
};

TEST(ExplodeTest, SmallStreams) {
  using R = ExplodeResult;
  const std::vector<Case> cases = {
      {"empty input", {}, R::InputExhausted, ""},
      {"only the mode byte", {0x00}, R::InputExhausted, ""},
      {"only the header", {0x00, 0x04}, R::InputExhausted, ""},
      {"literal mode 2", {0x02, 0x04, 0x01, 0xff}, R::BadLiteralMode, ""},
      {"literal mode 0xff", {0xff}, R::BadLiteralMode, ""},
      {"dictionary bits 3", {0x00, 0x03, 0x01, 0xff}, R::BadDictionaryBits, ""},
      {"dictionary bits 7", {0x01, 0x07, 0x01, 0xff}, R::BadDictionaryBits, ""},
      {"dictionary bits 0", {0x00, 0x00}, R::BadDictionaryBits, ""},
      {"end code only, binary", {0x00, 0x04, 0x01, 0xff}, R::Ok, ""},
      {"end code only, coded literals", {0x01, 0x06, 0x01, 0xff}, R::Ok, ""},
      {"match before any output", StreamBuilder(0, 4).code("1" "11" "11").plain(0, 4).end().bytes(),
       R::DistanceTooFar, ""},
      // The example with its match moved one byte further back.
      {"match one byte too far", {0x00, 0x04, 0x82, 0x24, 0x25, 0x97, 0x80, 0x7f}, R::DistanceTooFar,
       "AI"},
      {"length 2 takes two low distance bits",
       StreamBuilder(0, 6).literal('a').literal('b').literal('c').code("1" "101" "11").plain(2, 2).end().bytes(),
       R::Ok, "abcab"},
      {"length 3 takes dictionary-bits low bits",
       StreamBuilder(0, 5).literal('a').literal('b').literal('c').code("1" "11" "11").plain(2, 5).end().bytes(),
       R::Ok, "abcabc"},
      {"overlapping match repeats a pattern",
       StreamBuilder(0, 4).literal('x').literal('y').code("1" "00100").plain(1, 1).code("11").plain(1, 4).end().bytes(),
       R::Ok, "xyxyxyxyxyxyx"},
      {"header then zeros", [] { Bytes b(100, 0); b[1] = 4; return b; }(), R::InputExhausted,
       std::string(87, '\0')},
      {"header then ones", [] { Bytes b(100, 0xff); b[0] = 1; b[1] = 6; return b; }(), R::DistanceTooFar,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = explodeAll(c.input);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(text(run.output), c.output);
    EXPECT_EQ(run.readsAfterEnd, 0u);
    EXPECT_EQ(explodeAll(c.input, 1).result, c.result);
  }
}

TEST(ExplodeTest, MatchAcrossTheWholeWindow) {
  Bytes expected;
  const Bytes stream = windowTestStream(expected);
  for (size_t piece : {size_t{1}, size_t{7}, SIZE_MAX}) {
    const Outcome run = explodeAll(stream, piece);
    ASSERT_EQ(run.result, ExplodeResult::Ok);
    EXPECT_TRUE(run.output == expected);
  }
}

TEST(ExplodeTest, FailingWriteAborts) {
  const Bytes stream = loadFixture("text.binary.large.imp");
  // The second full window cannot be written: decoding stops there.
  const Outcome run = explodeAll(stream, SIZE_MAX, 2);
  EXPECT_EQ(run.result, ExplodeResult::WriteFailed);
  EXPECT_EQ(run.counts.written, 4096u);
  EXPECT_LT(run.counts.used, stream.size());
  // A write refused at the very end is reported as well.
  EXPECT_EQ(explodeAll(kExample, SIZE_MAX, 1).result, ExplodeResult::WriteFailed);
}

TEST(ExplodeTest, EveryResultIsDescribed) {
  for (ExplodeResult r : {ExplodeResult::Ok, ExplodeResult::BadLiteralMode, ExplodeResult::BadDictionaryBits,
                          ExplodeResult::DistanceTooFar, ExplodeResult::InputExhausted,
                          ExplodeResult::WriteFailed})
    EXPECT_FALSE(describe(r).empty());
}

}  // namespace
}  // namespace tarvelin::dcl
