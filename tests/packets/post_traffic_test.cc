// The sub-type of a post packet, as the analysis of a packet file counts it:
// main types 3 and 5 by their minor type in decimal, main type 26 by the
// first seven bytes of its body, up to a zero byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packets/analysis.h"
#include "packets/classify.h"
#include "packets/packet_fixture.h"
#include "support/counted_posts.h"
#include "support/packet_builder.h"

namespace tarvelin::testing {
namespace {

// The sub-type records that the analysis of a file of `packets`, every post
// addressed to this system, leaves in the day's tables.
std::vector<SubTypeCount> subTypesCounted(const std::string& packets) {
  PacketDir d;
  d.trafficLog = true;
  d.network.ownSystemNumber = 1;
  d.write("P1.NET", packets);
  analyzePacketFile(d.scope, d.counting(), "P1.NET");
  return countedPosts(d.daily).subTypes;
}

struct SubTypeCase {
  const char* name;
  uint16_t mainType;
  uint16_t minorType;
  std::string body;  // the body bytes the file holds: it ends after them
  std::string text;
};

class SubType : public ::testing::TestWithParam<SubTypeCase> {};

TEST_P(SubType, IsBuiltFromTypeOrBody) {
  Pk p = mailPacket(GetParam().mainType, GetParam().minorType, GetParam().body);
  p.length = 100;
  EXPECT_EQ(subTypesCounted(packet(p)), (std::vector<SubTypeCount>{{GetParam().text, kLocalPost, 1}}));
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
                      // Never more than seven bytes, whatever the body holds.
                      SubTypeCase{"Type26SevenBytesAtMost", 26, 0, "GENERALS", "GENERAL"}),
    [](const ::testing::TestParamInfo<SubTypeCase>& p) { return std::string(p.param.name); });

// Every minor type of the numbered posts is its number, without leading
// zeros: one file with a post of main type 3 and one of main type 5 of each.
TEST(SubTypeText, EveryMinorTypeIsItsNumber) {
  std::string file;
  std::vector<SubTypeCount> expected;
  for (uint32_t minor = 0; minor <= 0xFFFF; ++minor) {
    file += packet(mailPacket(3, static_cast<uint16_t>(minor))) + packet(mailPacket(5, static_cast<uint16_t>(minor)));
    expected.emplace_back(std::to_string(minor), kLocalPost, 2);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(subTypesCounted(file), expected);
}

// A type-26 name ends at its first zero byte, at the seventh byte or at the
// end of the file, whichever comes first, with bytes of every kind: low,
// letters, the high bit set, all bits set.
TEST(SubTypeText, ANameEndsAtEachPlace) {
  const char letters[] = {0x01, 'Z', 0x7F, '\x80', '\xFF', 'a', 'b'};
  for (size_t held = 0; held <= 8; ++held) {
    for (size_t zeroAt = 0; zeroAt <= held; ++zeroAt) {
      std::string body(held, '\0');
      for (size_t i = 0; i < held; ++i) body[i] = letters[i % sizeof letters];
      if (zeroAt < held) body[zeroAt] = '\0';
      const std::string text = body.substr(0, std::min<size_t>({zeroAt, held, 7}));
      Pk p = mailPacket(26, 0, body);
      p.length = 100;
      EXPECT_EQ(subTypesCounted(packet(p)), (std::vector<SubTypeCount>{{text, kLocalPost, 1}}))
          << held << " " << zeroAt;
    }
  }
}

// Posts are the packets of main types 3, 5 and 26: of a packet of each main
// type a header may carry, only those three are counted.
TEST(PostTypes, AreThreeFiveAndTwentySix) {
  std::string file;
  for (uint16_t mainType = 1; mainType <= 64; ++mainType) file += packet(mailPacket(mainType, 7, std::string("NAME\0", 5)));
  EXPECT_EQ(subTypesCounted(file), (std::vector<SubTypeCount>{{"7", kLocalPost, 2}, {"NAME", kLocalPost, 1}}));
}

}  // namespace
}  // namespace tarvelin::testing
