// The test imploder against our decoder: every stream it makes expands back
// to its input, in both literal modes and all three dictionary sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dcl/explode.h"
#include "implode/implode_encoder.h"
#include "support/files.h"

namespace tarvelin::dcl {
namespace {

using imploder::implode;

std::string fixture(const std::string& name) { return tarvelin::testing::implodeFixture(name); }

std::string randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

// Runs of every length up to 600 (past the longest match) of changing bytes.
std::string runs() {
  std::string s;
  for (unsigned len = 1; len <= 600; len += 7) s.append(len, static_cast<char>('a' + len % 26));
  return s;
}

// Random blocks repeated with periods from 3 to the largest window, a few
// bytes changed in every repetition, so that matches of many lengths sit at
// those distances at every place of the ring.
std::string periods() {
  std::string s;
  std::mt19937 rng(100);
  for (size_t period : {3, 5, 8, 9, 16, 255, 256, 1021, 1024, 2045, 2048, 4089, 4093, 4095, 4096}) {
    std::string block = randomBytes(period, rng());
    for (size_t n = 0; n < 6 * 4096; n += period) {
      s += block;
      for (int k = 0; k < 3; ++k) block[rng() % period] = static_cast<char>(rng());
    }
  }
  return s;
}

// About 1 MiB of text, noise, runs and fixed-size records, mixed in blocks, so
// that matches reach across the whole window and across block kinds.
std::string mixed() {
  const std::string text = fixture("text.bin");
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < (1u << 20)) {
    switch (rng() % 4) {
      case 0: {
        const size_t at = rng() % text.size();
        s += text.substr(at, 200 + rng() % 3000);
        break;
      }
      case 1:
        s += randomBytes(50 + rng() % 2000, rng());
        break;
      case 2:
        s.append(1 + rng() % 700, static_cast<char>(rng()));
        break;
      default:
        for (int r = 0, n = 1 + static_cast<int>(rng() % 40); r < n; ++r) {
          std::string rec(24, '\0');
          rec[0] = static_cast<char>(r);
          rec[4] = static_cast<char>(rng() % 3);
          rec.replace(8, 6, "RECORD");
          s += rec;
        }
    }
  }
  return s;
}

struct Expanded {
  ExplodeResult result;
  ExplodeCounts counts;
  std::string output;
};

Expanded expand(const std::string& stream) {
  Expanded e;
  size_t pos = 0;
  e.result = explode(
      [&](uint8_t* buf, size_t size) {
        const size_t n = std::min(size, stream.size() - pos);
        std::copy_n(stream.data() + pos, n, reinterpret_cast<char*>(buf));
        pos += n;
        return n;
      },
      [&](const uint8_t* buf, size_t size) {
        e.output.append(reinterpret_cast<const char*>(buf), size);
        return true;
      },
      &e.counts);
  return e;
}

TEST(ImplodeRoundTrip, EveryInputModeAndDictionary) {
  const struct {
    const char* name;
    std::string data;
  } inputs[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"two bytes", "xx"},
      {"one long run", std::string(10000, 'a')},
      {"runs", runs()},
      {"text", fixture("text.bin")},
      {"all byte values", [] {
         std::string s;
         for (int i = 0; i < 256 * 3; ++i) s.push_back(static_cast<char>(i * 7));
         return s;
       }()},
      {"random", randomBytes(64 * 1024, 1)},
      {"periods", periods()},
      {"mixed", mixed()},
  };
  for (const auto& in : inputs)
    for (bool ascii : {false, true})
      for (int dict : {4, 5, 6}) {
        SCOPED_TRACE(std::string(in.name) + (ascii ? " ascii " : " binary ") + std::to_string(dict));
        const std::string stream = implode(in.data, ascii, dict);
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(stream[0], ascii ? 1 : 0);
        EXPECT_EQ(stream[1], dict);
        const Expanded e = expand(stream);
        ASSERT_EQ(e.result, ExplodeResult::Ok);
        EXPECT_TRUE(e.output == in.data);
        EXPECT_EQ(e.counts.written, in.data.size());
        // No padding byte beyond the one that holds the end code.
        EXPECT_EQ(e.counts.used, stream.size());
      }
}

// Greedy matching finds the published example's match: two literals and a
// length-11 match at distance 2.
TEST(ImplodeRoundTrip, PublishedExample) {
  EXPECT_EQ(implode("AIAIAIAIAIAIA", false, 4), std::string("\x00\x04\x82\x24\x25\x8f\x80\x7f", 8));
}

// It compresses: the text and the runs come out no larger than the fixture
// streams of another encoder, give or take a tenth.
TEST(ImplodeRoundTrip, CompressesLikeAnotherEncoder) {
  const char* dicts[] = {"small", "medium", "large"};
  for (const char* name : {"text", "runs"})
    for (int ascii = 0; ascii < 2; ++ascii)
      for (int d = 0; d < 3; ++d) {
        const std::string other =
            fixture(std::string(name) + (ascii ? ".ascii." : ".binary.") + dicts[d] + ".imp");
        const std::string ours = implode(fixture(std::string(name) + ".bin"), ascii != 0, 4 + d);
        EXPECT_LE(ours.size(), other.size() * 11 / 10) << name << " " << ascii << " " << d;
      }
}

TEST(ImplodeRoundTrip, RejectsOtherDictionarySizes) {
  EXPECT_THROW(implode("abc", false, 3), std::invalid_argument);
  EXPECT_THROW(implode("abc", true, 7), std::invalid_argument);
}

}  // namespace
}  // namespace tarvelin::dcl
