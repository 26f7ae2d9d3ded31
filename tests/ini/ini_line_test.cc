// The line grammar: what kind a line is and what it spells, a raw line's
// text, the lookup match, the header and section text, and the truth of a
// value. Every table carries lines of every length and bytes of every kind.
#include "ini/ini_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvelin::testing {
namespace {

using ini::LineKind;

// Built from a count, because a string made from the literal "\0" would end at once and be empty.
const std::string kNul(1, '\0');
const std::string kLongKey(300, 'K');
const std::string kLongValue(1000, 'v');

// GoogleTest puts this name into the test's name, so a row's name must be unique in its table and
// hold only letters, digits and underscores.
std::string Name(const ::testing::TestParamInfo<auto>& p) { return p.param.name; }

// --- a line's text, taken apart --------------------------------------------

struct ParseCase {
  std::string name;
  std::string text;
  LineKind kind;
  // True for a closed header with nothing behind it. A line such as "[Broken" is of kind Section
  // without being a header: it ends the section before it but can't be found by name.
  bool header = false;
  std::string sectionName{};
  // Tells a line without "=" from one whose key is empty: "KEY" is not keyed, while "=1" is keyed
  // with an empty key and the value 1.
  bool keyed = false;
  std::string key{};
  std::string value{};
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLine, KindAndParts) {
  const ParseCase& c = GetParam();
  ini::IniLine line = ini::parseLine(c.text);
  // classify and parseLine must agree on the kind, so a caller that needs no parts can use either.
  EXPECT_EQ(ini::classify(c.text), c.kind);
  EXPECT_EQ(line.kind, c.kind);
  EXPECT_EQ(line.header, c.header);
  EXPECT_EQ(line.name, c.sectionName);
  EXPECT_EQ(line.keyed, c.keyed);
  EXPECT_EQ(line.key, c.key);
  EXPECT_EQ(line.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    IniLine, ParseLine,
    ::testing::Values(
        ParseCase{"Empty", "", LineKind::Blank},
        ParseCase{"SpacesAreNotBlank", "  ", LineKind::Other},
        ParseCase{"TabIsNotBlank", "\t", LineKind::Other},
        ParseCase{"Header", "[Tarvelin]", LineKind::Section, true, "Tarvelin"},
        ParseCase{"HeaderNameKeepsItsCase", "[tArVeLiN]", LineKind::Section, true, "tArVeLiN"},
        ParseCase{"HeaderOfNoName", "[]", LineKind::Section, true, ""},
        ParseCase{"HeaderHoldingEquals", "[a=b]", LineKind::Section, true, "a=b"},
        ParseCase{"HeaderHoldingBrackets", "[a]b]", LineKind::Section, true, "a]b"},
        ParseCase{"LongHeader", "[" + kLongKey + "]", LineKind::Section, true, kLongKey},
        ParseCase{"LoneBracket", "[", LineKind::Section},
        ParseCase{"UnclosedHeader", "[Broken", LineKind::Section},
        ParseCase{"HeaderWithACommentAfterIt", "[Tarvelin] ; main", LineKind::Section, true, "Tarvelin"},
        ParseCase{"HeaderWithACommentRightAfterIt", "[Tarvelin];main", LineKind::Section, true, "Tarvelin"},
        ParseCase{"HeaderWithSpaceAfterIt", "[Tarvelin] \t", LineKind::Section, true, "Tarvelin"},
        ParseCase{"HeaderWithASemicolonInItsName", "[a;b] ; c", LineKind::Section, true, "a;b"},
        ParseCase{"HeaderWithTextAfterIt", "[Tarvelin] meter", LineKind::Section},
        ParseCase{"HeaderWithTextBeforeAComment", "[Tarvelin] x ; meter", LineKind::Section},
        ParseCase{"BracketNotInColumnOne", " [Tarvelin]", LineKind::Other},
        ParseCase{"Comment", "; a note", LineKind::Comment},
        ParseCase{"CommentHoldingEquals", ";c \t=1", LineKind::Comment, false, "", true, ";c", "1"},
        ParseCase{"CommentNotInColumnOne", " ;c=1", LineKind::Setting, false, "", true, " ;c", "1"},
        ParseCase{"Setting", "TRAFFIC_LOG=Yes", LineKind::Setting, false, "", true, "TRAFFIC_LOG", "Yes"},
        ParseCase{"KeyKeepsItsCase", "traffic_Log=Yes", LineKind::Setting, false, "", true, "traffic_Log",
                  "Yes"},
        ParseCase{"SpacesBeforeEquals", "TRAFFIC_LOG   =Yes", LineKind::Setting, false, "", true,
                  "TRAFFIC_LOG", "Yes"},
        ParseCase{"TabsBeforeEquals", "KEY\t \t=1", LineKind::Setting, false, "", true, "KEY", "1"},
        ParseCase{"SpacesAfterEqualsDroppedAtTheEndKept", "KEY =  abc ", LineKind::Setting, false, "", true,
                  "KEY", "abc "},
        ParseCase{"TabAfterEqualsKept", "KEY=\tabc", LineKind::Setting, false, "", true, "KEY", "\tabc"},
        ParseCase{"EmptyValue", "KEY=", LineKind::Setting, false, "", true, "KEY", ""},
        ParseCase{"ValueHoldingEquals", "KEY=a=b", LineKind::Setting, false, "", true, "KEY", "a=b"},
        ParseCase{"SpaceInFrontOfTheKeyKept", " KEY=1", LineKind::Setting, false, "", true, " KEY", "1"},
        ParseCase{"SpacesInsideTheKeyKept", "MY KEY=1", LineKind::Setting, false, "", true, "MY KEY", "1"},
        ParseCase{"SubscriptedKey", "TRAFFIC_LOG[NET]=No", LineKind::Setting, false, "", true,
                  "TRAFFIC_LOG[NET]", "No"},
        ParseCase{"NoKey", "=1", LineKind::Setting, false, "", true, "", "1"},
        ParseCase{"BlankKeyKeepsItsFirstCharacter", "\t =1", LineKind::Setting, false, "", true, "\t", "1"},
        ParseCase{"NoEquals", "KEY", LineKind::Other},
        ParseCase{"LongLine", kLongKey + " =" + kLongValue, LineKind::Setting, false, "", true, kLongKey,
                  kLongValue},
        ParseCase{"NulBytes", "N" + kNul + "=a" + kNul + "b", LineKind::Setting, false, "", true, "N" + kNul,
                  "a" + kNul + "b"},
        ParseCase{"NulFirst", kNul + "[x]", LineKind::Other},
        ParseCase{"CarriageReturnInTheText", "K=1\r", LineKind::Setting, false, "", true, "K", "1\r"},
        ParseCase{"HighBytes", "\xC4\xFF=\xE4", LineKind::Setting, false, "", true, "\xC4\xFF", "\xE4"}),
    Name<ParseCase>);

// --- a raw line's text ---------------------------------------------------

struct RawCase {
  std::string name;
  std::string raw;
  std::string text;
  // False marks a last line that stops at the end of the file. Text added behind it must begin
  // with a line break, or it would run on from that line.
  bool hasBreak;
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class LineText : public ::testing::TestWithParam<RawCase> {};

TEST_P(LineText, WithoutItsLineBreak) {
  const RawCase& c = GetParam();
  EXPECT_EQ(ini::lineText(c.raw), c.text);
  EXPECT_EQ(ini::hasLineBreak(c.raw), c.hasBreak);
}

// An LF makes the line break, and at most one CR in front of it goes too: "A\r\r\n" keeps "A\r".
// "A=1\r" has no LF, so its CR is text and hasLineBreak is false.
INSTANTIATE_TEST_SUITE_P(
    IniLine, LineText,
    ::testing::Values(RawCase{"CrLf", "A=1\r\n", "A=1", true}, RawCase{"Lf", "A=1\n", "A=1", true},
                      RawCase{"LastLineWithoutBreak", "A=1", "A=1", false},
                      RawCase{"CrWithoutLfIsText", "A=1\r", "A=1\r", false},
                      RawCase{"OnlyOneCrDropped", "A\r\r\n", "A\r", true},
                      RawCase{"CrInsideIsText", "A\rB\n", "A\rB", true},
                      RawCase{"EmptyLineLf", "\n", "", true}, RawCase{"EmptyLineCrLf", "\r\n", "", true},
                      RawCase{"Nothing", "", "", false},
                      RawCase{"NulBeforeTheBreak", "A" + kNul + "\r\n", "A" + kNul, true},
                      RawCase{"LongLineWithoutBreak", std::string(70000, 'x'), std::string(70000, 'x'), false}),
    Name<RawCase>);

// --- the lookup match ----------------------------------------------------

struct HoldsCase {
  // text is a line as the file holds it and asked is the key as a caller passes it. The two are
  // treated differently, so they can't be swapped.
  std::string name;
  std::string text;
  std::string asked;
  bool holds;
};

void PrintTo(const HoldsCase& c, std::ostream* os) { *os << c.name; }

class HoldsKey : public ::testing::TestWithParam<HoldsCase> {};

TEST_P(HoldsKey, Match) {
  const HoldsCase& c = GetParam();
  EXPECT_EQ(ini::holdsKey(c.text, c.asked), c.holds);
}

// The asked key is cut at its first "=" and loses spaces at its end, but no tabs. The line must
// begin with it, and only spaces or tabs may follow up to the "=". So "KEY\t=1" answers to both
// "KEY" and "KEY\t", and an empty key matches "  =1" but not "A=1". "@" and "`" differ in the same
// single bit as a capital and its small letter, as do \xC4 and \xE4; these rows catch folding that
// is not limited to A to Z.
INSTANTIATE_TEST_SUITE_P(
    IniLine, HoldsKey,
    ::testing::Values(
        HoldsCase{"SameKey", "TRAFFIC_LOG=Yes", "TRAFFIC_LOG", true},
        HoldsCase{"LettersWithoutRegardToCase", "traffic_log=Yes", "TRAFFIC_LOG", true},
        HoldsCase{"SpacesBeforeEquals", "KEY   =1", "KEY", true},
        HoldsCase{"TabsAndSpacesBeforeEquals", "KEY\t \t=1", "KEY", true},
        HoldsCase{"SubscriptIsPartOfTheKey", "TRAFFIC_LOG[NET]=Yes", "TRAFFIC_LOG", false},
        HoldsCase{"SubscriptedKeyAsked", "TRAFFIC_LOG[NET]=Yes", "traffic_log[net]", true},
        HoldsCase{"KeysStartInColumnOne", " KEY=1", "KEY", false},
        HoldsCase{"LongerKeyInTheLine", "KEYS=1", "KEY", false},
        HoldsCase{"LongerKeyAsked", "K=1", "KEY", false},
        HoldsCase{"LineWithoutEquals", "KEY", "KEY", false},
        HoldsCase{"WholeLineAsked", "KEY=1", "KEY=ignored", true},
        HoldsCase{"SpacesAtTheEndOfTheAskedKeyDropped", "KEY=1", "KEY   ", true},
        HoldsCase{"TabAtTheEndOfTheAskedKeyKept", "KEY=1", "KEY\t", false},
        HoldsCase{"TabAtTheEndOfBoth", "KEY\t=1", "KEY\t", true},
        HoldsCase{"OnlyLettersFolded", "KEY@=1", "KEY`", false},
        HoldsCase{"HighBytesNotFolded", "\xC4=1", "\xE4", false},
        HoldsCase{"NoKeyAskedHoldsABlankKey", "  =1", "", true},
        HoldsCase{"NoKeyAskedNotAKey", "A=1", "", false},
        HoldsCase{"NulInTheKey", "N" + kNul + "=1", "n" + kNul, true},
        HoldsCase{"LongKey", kLongKey + "\t=" + kLongValue, kLongKey, true},
        HoldsCase{"CommentHoldingEquals", ";c=1", ";C", true}),
    Name<HoldsCase>);

// --- headers and the text that starts a section --------------------------

struct HeaderCase {
  // section is the bare name without brackets, as openSection receives it.
  std::string name;
  std::string text;
  std::string section;
  bool isHeader;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class IsHeaderOf : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(IsHeaderOf, Match) {
  const HeaderCase& c = GetParam();
  EXPECT_EQ(ini::isHeaderOf(c.text, c.section), c.isHeader);
}

INSTANTIATE_TEST_SUITE_P(
    IniLine, IsHeaderOf,
    ::testing::Values(HeaderCase{"SameName", "[Tarvelin]", "Tarvelin", true},
                      HeaderCase{"LettersWithoutRegardToCase", "[TARVELIN]", "tarvelin", true},
                      HeaderCase{"OnlyLettersFolded", "[T@]", "T`", false},
                      HeaderCase{"SpaceAfterIt", "[Tarvelin] ", "Tarvelin", true},
                      HeaderCase{"CommentAfterIt", "[Tarvelin] ; meter", "Tarvelin", true},
                      HeaderCase{"TextAfterIt", "[Tarvelin] meter", "Tarvelin", false},
                      HeaderCase{"SpaceInFrontOfIt", " [Tarvelin]", "Tarvelin", false},
                      HeaderCase{"Unclosed", "[Tarvelin", "Tarvelin", false},
                      HeaderCase{"LongerName", "[Tarvelins]", "Tarvelin", false},
                      HeaderCase{"ShorterName", "[Tarv]", "Tarvelin", false},
                      HeaderCase{"NoName", "[]", "", true},
                      HeaderCase{"LoneBracket", "[", "", false},
                      HeaderCase{"NameHoldingABracket", "[a]b]", "a]b", true},
                      HeaderCase{"LongName", "[" + kLongKey + "]", kLongKey, true},
                      HeaderCase{"NulInTheName", "[S" + kNul + "]", "s" + kNul, true}),
    Name<HeaderCase>);

TEST(IniLine, HeaderLineAndSectionStart) {
  EXPECT_EQ(ini::headerLine("Tarvelin"), "[Tarvelin]");
  EXPECT_EQ(ini::headerLine(""), "[]");
  // The first CR LF makes an empty line that sets the section off from the text before it. It does
  // so only if that text ends in a line break, which is what the false stands for.
  EXPECT_EQ(ini::sectionStart("Tarvelin", false), "\r\n[Tarvelin]\r\n");
  // A last line without a line break gets one first.
  EXPECT_EQ(ini::sectionStart("Tarvelin", true), "\r\n\r\n[Tarvelin]\r\n");
  // The name goes in at full length. A shortened one would write a header that isHeaderOf no
  // longer matches, and the section would be appended again at the next opening.
  EXPECT_EQ(ini::sectionStart(kLongKey, false), "\r\n[" + kLongKey + "]\r\n");
}

// --- the truth of a value ------------------------------------------------

struct TruthCase {
  std::string name;
  std::string value;
  // This and isFalse are separate answers. Both are false for an empty or unknown value, so
  // neither can be worked out from the other.
  bool isTrue;
  bool isFalse;
};

void PrintTo(const TruthCase& c, std::ostream* os) { *os << c.name; }

class Truth : public ::testing::TestWithParam<TruthCase> {};

TEST_P(Truth, OfTheFirstCharacter) {
  const TruthCase& c = GetParam();
  EXPECT_EQ(ini::isTrueValue(c.value), c.isTrue);
  EXPECT_EQ(ini::isFalseValue(c.value), c.isFalse);
}

// One character decides: Y, T or 1 for true and N, F or 0 for false, in either case. "10" is
// therefore true, and "Off" is neither. Nothing is skipped here, so " Yes" is neither; a file's
// "KEY= Yes" still counts as true because taking the line apart has dropped the space before the
// value gets here.
INSTANTIATE_TEST_SUITE_P(
    IniLine, Truth,
    ::testing::Values(TruthCase{"Yes", "Yes", true, false}, TruthCase{"LowerY", "y", true, false},
                      TruthCase{"One", "1", true, false}, TruthCase{"Ten", "10", true, false},
                      TruthCase{"True", "true", true, false}, TruthCase{"CapitalT", "T", true, false},
                      TruthCase{"No", "No", false, true}, TruthCase{"LowerN", "n", false, true},
                      TruthCase{"Zero", "0", false, true}, TruthCase{"False", "false", false, true},
                      TruthCase{"CapitalF", "F", false, true}, TruthCase{"Empty", "", false, false},
                      TruthCase{"Maybe", "maybe", false, false}, TruthCase{"Two", "2", false, false},
                      TruthCase{"Off", "Off", false, false},
                      TruthCase{"SpaceInFront", " Yes", false, false},
                      TruthCase{"TabInFront", "\tNo", false, false},
                      TruthCase{"NulInFront", kNul + "Y", false, false},
                      TruthCase{"LongValue", "Y" + kLongValue, true, false}),
    Name<TruthCase>);

}  // namespace
}  // namespace tarvelin::testing
