// The sub-type text of a post packet.
#include <gtest/gtest.h>

#include "packets/post_traffic.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tarvelin {
namespace {

struct SubTypeCase {
  const char* name;
  uint16_t mainType;
  uint16_t minorType;
  std::string body;  // the body bytes the file holds, up to seven
  std::string text;
};

class SubType : public ::testing::TestWithParam<SubTypeCase> {};

TEST_P(SubType, IsBuiltFromTypeOrBody) {
  PacketHeader h;
  h.mainType = GetParam().mainType;
  h.minorType = GetParam().minorType;
  std::vector<uint8_t> body(GetParam().body.begin(), GetParam().body.end());
  EXPECT_EQ(postSubTypeName(h, body).text(), GetParam().text);
}

// Every minor type of the numbered posts is its decimal text, and a name
// ends at its first zero byte wherever that is, or after seven bytes.
TEST(SubTypeName, IsTheTextOfEveryMinorTypeAndBody) {
  PacketHeader h;
  for (uint16_t mainType : {3, 5}) {
    h.mainType = mainType;
    for (uint32_t minor = 0; minor <= 0xFFFF; ++minor) {
      h.minorType = static_cast<uint16_t>(minor);
      ASSERT_EQ(postSubTypeName(h, {}).text(), std::to_string(minor)) << mainType << " " << minor;
    }
  }
  h.mainType = 26;
  // Bytes of every kind but zero: low, letters, high bit set, all bits set.
  const uint8_t letters[] = {0x01, 'Z', 0x7F, 0x80, 0xFF, 'a', 'b'};
  for (size_t held = 0; held <= 8; ++held) {
    for (size_t zeroAt = 0; zeroAt <= held; ++zeroAt) {
      std::vector<uint8_t> body(held);
      for (size_t i = 0; i < held; ++i) body[i] = letters[i % sizeof letters];
      if (zeroAt < held) body[zeroAt] = 0;
      const std::string want(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(zeroAt, 7)));
      ASSERT_EQ(postSubTypeName(h, body).text(), want) << held << " " << zeroAt;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Posts, SubType,
    ::testing::Values(SubTypeCase{"Type3MinorZero", 3, 0, "", "0"},
                      SubTypeCase{"Type3MinorIsTheNumber", 3, 7, "GENERAL", "7"},
                      SubTypeCase{"Type5LargestMinor", 5, 65535, "", "65535"},
                      SubTypeCase{"Type5Minor100", 5, 100, "", "100"},
                      SubTypeCase{"Type26NameEndsAtZero", 26, 9, std::string("ABC\0XYZ", 7), "ABC"},
                      SubTypeCase{"Type26SevenLetters", 26, 0, "GENERAL", "GENERAL"},
                      SubTypeCase{"Type26ZeroFirst", 26, 0, std::string("\0BCDEFG", 7), ""},
                      // A body cut short by the end of the file ends the text there.
                      SubTypeCase{"Type26BodyCutShort", 26, 0, "GEN", "GEN"},
                      SubTypeCase{"Type26NoBody", 26, 0, "", ""},
                      // Never more than seven bytes, whatever the caller holds.
                      SubTypeCase{"Type26SevenBytesAtMost", 26, 0, "GENERALS", "GENERAL"}),
    [](const ::testing::TestParamInfo<SubTypeCase>& p) { return std::string(p.param.name); });

TEST(PostTypes, AreThreeFiveAndTwentySix) {
  for (unsigned t = 0; t <= 0xFFFF; ++t)
    EXPECT_EQ(isPostType(static_cast<uint16_t>(t)), t == 3 || t == 5 || t == 26) << t;
}

}  // namespace
}  // namespace tarvelin
