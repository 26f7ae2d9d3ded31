// Case folding of the ASCII letters, the same for every byte in every locale.
#include "common/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvelin {
namespace {

// The two alphabets run in parallel: a letter's index in one is the index of its other case in the
// other, so 'c', found at 2 in kLower, is 'C' at 2 in kUpper.
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

TEST(Ascii, EveryByteFoldsToItsLetterOrToItself) {
  // The counter is an int so that it can reach 256 and end the loop, which an 8-bit type would
  // never do. Where char is signed, the cast turns 128 to 255 into negative values, so those are
  // tried too.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    size_t lowerAt = kLower.find(c), upperAt = kUpper.find(c);
    // A byte stands in at most one alphabet, so at least one of the two expected results is the
    // byte itself; for a digit both are.
    char up = lowerAt != std::string_view::npos ? kUpper[lowerAt] : c;
    char down = upperAt != std::string_view::npos ? kLower[upperAt] : c;
    EXPECT_EQ(upperAscii(c), up) << "byte " << b;
    EXPECT_EQ(lowerAscii(c), down) << "byte " << b;
  }
}

struct FoldCase {
  std::string name;
  std::string text;
  std::string upper;
};

class UpperAscii : public ::testing::TestWithParam<FoldCase> {};

TEST_P(UpperAscii, RaisesOnlyTheAsciiLetters) { EXPECT_EQ(upperAscii(GetParam().text), GetParam().upper); }

// The four neighbours are the characters just before and after each range: '@' and '[' around A to
// Z, '`' and '{' around a to z. The last case gives its length, as a string built from the bare
// literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Ascii, UpperAscii,
    ::testing::Values(FoldCase{"Empty", "", ""},
                      FoldCase{"NetworkName", "TestNet", "TESTNET"},
                      FoldCase{"FileName", "subd0314.dat", "SUBD0314.DAT"},
                      FoldCase{"NeighboursOfTheLetters", "@[`{", "@[`{"},
                      FoldCase{"BytesAbove127", "\xe4\xf6\xfc\xe9", "\xe4\xf6\xfc\xe9"},
                      FoldCase{"NulInside", std::string("a\0b", 3), std::string("A\0B", 3)}),
    [](const ::testing::TestParamInfo<FoldCase>& p) { return p.param.name; });

struct CompareCase {
  std::string name;
  std::string a;
  std::string b;
  bool equal;
};

class EqualsIgnoringCase : public ::testing::TestWithParam<CompareCase> {};

TEST_P(EqualsIgnoringCase, ComparesButForTheCaseOfTheLetters) {
  EXPECT_EQ(equalsIgnoringCase(GetParam().a, GetParam().b), GetParam().equal);
  // Swapped as well, so that a shorter text that begins the longer one fails on either side.
  EXPECT_EQ(equalsIgnoringCase(GetParam().b, GetParam().a), GetParam().equal);
}

// '@' (0x40) and '`' (0x60) differ only in bit 0x20, just as 'A' and 'a' do, and so do 0xC4 and
// 0xE4. A comparison that ignored that bit without checking for a letter would call them equal.
INSTANTIATE_TEST_SUITE_P(
    Ascii, EqualsIgnoringCase,
    ::testing::Values(CompareCase{"BothEmpty", "", "", true},
                      CompareCase{"MixedCase", "Traffic_Log", "TRAFFIC_LOG", true},
                      CompareCase{"OneLetterDiffers", "SUBD0314.DAT", "SUBD0314.DAX", false},
                      CompareCase{"LongerOne", "KOVA", "KOVA.INI", false},
                      CompareCase{"AtAndBacktickAreNotLetters", "@", "`", false},
                      CompareCase{"AccentedBytesKeepTheirCase", "\xe4", "\xc4", false},
                      CompareCase{"SameAccentedBytes", "N\xe4t", "n\xe4T", true}),
    [](const ::testing::TestParamInfo<CompareCase>& p) { return p.param.name; });

}  // namespace
}  // namespace tarvelin
