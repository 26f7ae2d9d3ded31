// Code page 437 read as Unicode: the letters a DOS host writes.
#include "common/code_page.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvelin {
namespace {

TEST(CodePage437, KnownLetters) {
  struct Case {
    uint8_t byte;
    char32_t code;
  };
  for (const auto& c : {Case{'A', U'A'}, Case{0x7F, 0x7F}, Case{0x80, U'Ç'}, Case{0x84, U'ä'}, Case{0x94, U'ö'},
                        Case{0x9E, U'₧'}, Case{0xB3, U'│'}, Case{0xC9, U'╔'}, Case{0xE1, U'ß'}, Case{0xE3, U'π'},
                        Case{0xFE, U'■'}, Case{0xFF, 0xA0}})
    EXPECT_EQ(codePage437(c.byte), c.code) << int{c.byte};
  EXPECT_EQ(codePage437ToUtf8("K\x84yt\x94"), "Käytö");
  EXPECT_EQ(codePage437ToUtf8("\xC9\xCD\xBB"), "╔═╗");
}

TEST(CodePage437, TheUpperHalfIsPrintableAndDistinct) {
  std::set<char32_t> seen;
  for (int b = 0x80; b <= 0xFF; ++b) {
    char32_t c = codePage437(static_cast<uint8_t>(b));
    EXPECT_GE(c, 0xA0u) << b;  // none of the C1 controls
    seen.insert(c);
  }
  EXPECT_EQ(seen.size(), 128u);
}

}  // namespace
}  // namespace tarvelin
