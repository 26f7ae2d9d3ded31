// The record of what the runs counted since the processor last started: its
// text read back, and lines that do not read as a file's passed over.
#include <gtest/gtest.h>

#include "stats/counted_files.h"

namespace tarvelin::testing {
namespace {

TEST(CountedFiles, TextReadsBackAsWritten) {
  const std::vector<CountedFile> files{
      {"P1.NET", 1200, 1200, 0x0123456789ABCDEFu},
      {"P 2.NET", 5000, 4976, 0xFEDCBA9876543210u},  // a name may hold a space
      {"P3.NET", 0, 0, 0},
  };
  const std::string text = encodeCountedFiles(files);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "1200 1200 0123456789ABCDEF P1.NET\r\n");
  EXPECT_EQ(decodeCountedFiles(text), files);
}

TEST(CountedFiles, LinesThatDoNotReadAreLeftOut) {
  const struct {
    const char* what;
    const char* line;
  } bad[] = {
      {"no line end", "10 10 0000000000000001 P1.NET"},
      {"too few fields", "10 0000000000000001 P1.NET\r\n"},
      {"no name", "10 10 0000000000000001 \r\n"},
      {"a digest of 15 digits", "10 10 000000000000001 P1.NET\r\n"},
      {"a lower-case digest", "10 10 000000000000000a P1.NET\r\n"},
      {"the offset past the length", "10 11 0000000000000001 P1.NET\r\n"},
      {"a length past 64 bits", "18446744073709551616 1 0000000000000001 P1.NET\r\n"},
      {"a sign", "-1 0 0000000000000001 P1.NET\r\n"},
  };
  const std::string good = "24 24 00000000000000FF P9.NET\r\n";
  for (const auto& c : bad) {
    // Before and after a good line: only the good line reads.
    const std::vector<CountedFile> expected{{"P9.NET", 24, 24, 0xFF}};
    EXPECT_EQ(decodeCountedFiles(good + c.line), expected) << c.what;
    if (std::string(c.line).ends_with("\r\n")) {
      EXPECT_EQ(decodeCountedFiles(c.line + good), expected) << c.what;
    }
  }
}

TEST(CountedFiles, TheDigestTellsBytesAndTheirCuts) {
  auto of = [](std::initializer_list<std::string> pieces) {
    CountDigest d;
    for (const std::string& p : pieces) d.add(std::span(reinterpret_cast<const uint8_t*>(p.data()), p.size()));
    return d.value();
  };
  EXPECT_EQ(of({"header bytes 24 of them.", "ab"}), of({"header bytes 24 of them.", "ab"}));
  EXPECT_NE(of({"header bytes 24 of them.", "ab"}), of({"header bytes 24 of them.", "ac"}));
  EXPECT_NE(of({"ab", "c"}), of({"a", "bc"}));
  EXPECT_NE(of({"", "x"}), of({"x"}));
  EXPECT_NE(of({"12345678", "9"}), of({"123456789"}));
}

}  // namespace
}  // namespace tarvelin::testing
