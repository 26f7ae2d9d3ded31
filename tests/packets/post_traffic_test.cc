// The sub-type text of a post packet.
#include <gtest/gtest.h>

#include "packets/post_traffic.h"

namespace tarvelin {
namespace {

struct SubTypeCase {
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
  EXPECT_EQ(postSubType(h, body), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Posts, SubType,
    ::testing::Values(SubTypeCase{3, 0, "", "0"}, SubTypeCase{3, 7, "GENERAL", "7"},
                      SubTypeCase{5, 65535, "", "65535"}, SubTypeCase{5, 100, "", "100"},
                      SubTypeCase{26, 9, std::string("ABC\0XYZ", 7), "ABC"},
                      SubTypeCase{26, 0, "GENERAL", "GENERAL"},
                      SubTypeCase{26, 0, std::string("\0BCDEFG", 7), ""},
                      // A body cut short by the end of the file ends the text there.
                      SubTypeCase{26, 0, "GEN", "GEN"}, SubTypeCase{26, 0, "", ""},
                      // Never more than seven bytes, whatever the caller holds.
                      SubTypeCase{26, 0, "GENERALS", "GENERAL"}),
    [](const ::testing::TestParamInfo<SubTypeCase>& p) { return "case" + std::to_string(p.index); });

TEST(PostTypes, AreThreeFiveAndTwentySix) {
  for (unsigned t = 0; t <= 0xFFFF; ++t)
    EXPECT_EQ(isPostType(static_cast<uint16_t>(t)), t == 3 || t == 5 || t == 26) << t;
}

}  // namespace
}  // namespace tarvelin
