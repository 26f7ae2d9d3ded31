// The whole-file loader and the in-place splitting of host text files.
#include "host/text_file.h"

#include "host/host_fixture.h"

namespace tarvelin::testing {
namespace {

// The line before the split, the word left at its start, and the text at the returned pointer.
struct SplitCase {
  std::string line;
  std::string word;
  std::string rest;
};

class SplitWord : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWord, EndsTheWordAndFindsTheNext) {
  // splitWord writes into its argument, and the parameter is const, so it works on a copy. Reading
  // the copy through c_str() stops at the NUL that now ends the word.
  std::string line = GetParam().line;
  char* next = splitWord(line.data());
  EXPECT_EQ(std::string(line.c_str()), GetParam().word);
  EXPECT_EQ(std::string(next), GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(
    TextFile, SplitWord,
    ::testing::Values(SplitCase{"abc def", "abc", "def"}, SplitCase{"abc \t  def ghi", "abc", "def ghi"},
                      SplitCase{"abc\tdef", "abc", "def"}, SplitCase{"abc", "abc", ""},
                      SplitCase{"abc   ", "abc", ""}, SplitCase{"", "", ""},
                      // A blank at the start makes the word empty.
                      SplitCase{" abc", "", "abc"}));

// At the end of the line splitWord returns the pointer it was given, so a caller may go on asking
// for words without running past the terminator.
TEST(TextFile, SplittingPastTheEndStaysEmpty) {
  std::string line = "one";
  char* next = splitWord(line.data());
  ASSERT_EQ(*next, '\0');
  char* after = splitWord(next);
  EXPECT_EQ(after, next);
  EXPECT_EQ(*splitWord(after), '\0');
}

// The text is taken by value because forEachLine cuts it up in place, and each line is copied out
// while the callback has it.
std::vector<std::string> lines(std::string text) {
  std::vector<std::string> out;
  forEachLine(text, [&](char* line) { out.emplace_back(line); });
  return out;
}

TEST(TextFile, LinesAreSeparatedByRunsOfLineEnds) {
  using V = std::vector<std::string>;
  EXPECT_EQ(lines("a\r\n\r\nb\nc\r"), (V{"a", "b", "c"}));
  EXPECT_EQ(lines("no line end"), (V{"no line end"}));
  EXPECT_EQ(lines("\r\n\n\r"), V{});
  EXPECT_EQ(lines(""), V{});
  EXPECT_EQ(lines("  lead\r\n"), (V{"  lead"}));
  // Bytes above 127 (code-page letters) are text like any other.
  EXPECT_EQ(lines("\xe4\r\n\x80 \xff\n"), (V{"\xe4", "\x80 \xff"}));
  // A NUL ends its line; what follows it is still read.
  EXPECT_EQ(lines(std::string("a\0b\r\nc", 6)), (V{"a", "b", "c"}));
  std::string huge(200000, 'x');
  EXPECT_EQ(lines(huge + "\n!1"), (V{huge, "!1"}));
}

TEST(TextFile, ListWordsAreSeparatedByBlanksAndLineEnds) {
  // The literal is in two parts because "\011" would be read as one octal escape, a tab. The
  // length 13 counts the NUL, which separates 9 from 11.
  std::string text("5 \t7\r\n\r\n 9\0" "11", 13);
  std::vector<std::string> words;
  forEachListWord(text, [&](char* w) { words.emplace_back(w); });
  EXPECT_EQ(words, (std::vector<std::string>{"5", "7", "9", "11"}));
}

TEST(TextFile, LoadsTheWholeFileOrNothing) {
  TempHost host;
  RootedPlatform os(host.root());
  Console console(os);
  // No value means there is no file; an empty file gives an empty string, so callers can tell the
  // two apart.
  EXPECT_FALSE(loadTextFile(os, console, "MISSING.TXT").has_value());
  host.write("EMPTY.TXT", "");
  ASSERT_TRUE(loadTextFile(os, console, "EMPTY.TXT").has_value());
  EXPECT_EQ(*loadTextFile(os, console, "EMPTY.TXT"), "");
  std::string bytes("a\0b\r\n", 5);
  bytes += std::string(100000, 'z');
  host.write("DATA.TXT", bytes);
  std::optional<std::string> text = loadTextFile(os, console, "data.txt");  // names match without case
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, bytes);
  EXPECT_EQ(text->c_str()[text->size()], '\0');
}

}  // namespace
}  // namespace tarvelin::testing
