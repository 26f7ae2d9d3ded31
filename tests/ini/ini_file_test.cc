// IniFile: finding and creating the file, finding or appending the section,
// the lookup rules, setLine, and the rewrite of closeSection, with the
// hostile files a host may hold.
#include "ini/ini_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/alloc.h"
#include "fileio/shared_file.h"
#include "ini/settings_dir.h"

namespace tarvelin::testing {
namespace {

// Lines for a section that openSection has to create or append. When the section is found they are
// not used, not even for keys it lacks.
const std::vector<std::string> kDefaults = {"A=1", "B=2"};

// One section [S] holding `lines`, each ended by CR LF.
std::string section(const std::vector<std::string>& lines) {
  std::string s = "[S]\r\n";
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// --- lookups -------------------------------------------------------------

struct LookupCase {
  std::string name;
  std::string line;   // the one line of the section
  std::string key;
  // The slot counts loaded lines from 0, and -1 means no line has the key.
  int slot;           // what findKey gives
  std::string value;  // what getValue gives
};

// GoogleTest finds this overload by the argument's type and prints it for a failing case instead
// of the raw bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << "line '" << c.line << "' key '" << c.key << "'"; }

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindKeyAndGetValue) {
  const LookupCase& c = GetParam();
  SettingsDir dir;
  // The second section spells OTHER too, with another value. Getting "2" in the last case shows
  // that the search stays in its own section, and the keys missing from the first section must not
  // be found through it.
  dir.write("T.INI", section({c.line}) + "[Other]\r\nOTHER=1\r\n");
  IniFile ini(dir.os);
  ASSERT_EQ(ini.openSection("T.INI", "S"), 1);
  EXPECT_EQ(ini.findKey(c.key), c.slot);
  EXPECT_EQ(ini.getValue(c.key), c.value);
}

// Blanks are not treated alike on both sides of the "=". Before it, spaces and tabs both belong to
// the spacing; after it, leading spaces are dropped but a tab is part of the value. A key passed
// in is cut at its "=" and loses trailing spaces, not tabs. "@" (0x40) and "`" (0x60) differ in
// the same bit as upper and lower case letters, so folding case by that bit alone would wrongly
// match them.
INSTANTIATE_TEST_SUITE_P(
    IniFile, Lookup,
    ::testing::Values(
        LookupCase{"SameKey", "TRAFFIC_LOG=Yes", "TRAFFIC_LOG", 0, "Yes"},
        LookupCase{"KeyCase", "traffic_log=Yes", "TRAFFIC_LOG", 0, "Yes"},
        LookupCase{"SpacesBeforeEquals", "TRAFFIC_LOG   =Yes", "TRAFFIC_LOG", 0, "Yes"},
        LookupCase{"TabsBeforeEquals", "TRAFFIC_LOG\t \t=Yes", "TRAFFIC_LOG", 0, "Yes"},
        LookupCase{"SubscriptedKey", "TRAFFIC_LOG[NET]=Yes", "TRAFFIC_LOG", -1, ""},
        LookupCase{"KeysStartInColumnOne", " TRAFFIC_LOG=Yes", "TRAFFIC_LOG", -1, ""},
        LookupCase{"LongerKey", "KEYS=1", "KEY", -1, ""},
        LookupCase{"SpacesAfterEqualsDroppedAtTheEndKept", "KEY =  abc ", "KEY", 0, "abc "},
        LookupCase{"TabsAfterEqualsKept", "KEY=\tabc", "KEY", 0, "\tabc"},
        LookupCase{"EmptyValue", "KEY=", "KEY", 0, ""},
        LookupCase{"ValueHoldingEquals", "KEY=a=b", "KEY", 0, "a=b"},
        LookupCase{"NoEquals", "KEY", "KEY", -1, ""},
        LookupCase{"CommentNotLoaded", "; KEY=1", "KEY", -1, ""},
        LookupCase{"WholeLineAsKey", "KEY=1", "KEY=ignored", 0, "1"},
        LookupCase{"SpacesAtTheKeysEnd", "KEY=1", "KEY   ", 0, "1"},
        LookupCase{"TabAtTheKeysEndKept", "KEY=1", "KEY\t", -1, ""},
        LookupCase{"CaseOfLettersOnly", "KEY@=1", "KEY`", -1, ""},
        LookupCase{"OwnSectionsLineFound", "OTHER=2", "OTHER", 0, "2"}),
    [](const ::testing::TestParamInfo<LookupCase>& p) { return p.param.name; });

TEST(IniFile, LinesBeyondTheSectionAreNotItsLines) {
  SettingsDir dir;
  dir.write("T.INI", "TOP=0\r\n[s]\r\nA=1\r\n[Next]\r\nB=2\r\n");
  IniFile ini(dir.os);
  ASSERT_EQ(ini.openSection("T.INI", "S"), 1);  // header found without regard to case
  EXPECT_EQ(ini.lineCount(), 1);
  EXPECT_EQ(ini.findKey("TOP"), -1);
  EXPECT_EQ(ini.findKey("B"), -1);
}

TEST(IniFile, DefaultsAndOut) {
  SettingsDir dir;
  dir.write("T.INI", section({"A=1"}));
  IniFile ini(dir.os);
  ASSERT_EQ(ini.openSection("T.INI", "S"), 1);
  // The old text shows that out is overwritten even when the key is missing: with the default if
  // one is given, otherwise with an empty string. It ends up equal to the returned value.
  std::string out = "old";
  EXPECT_EQ(ini.getValue("MISSING", &out, "dflt"), "dflt");
  EXPECT_EQ(out, "dflt");
  EXPECT_EQ(ini.getValue("MISSING", &out), "");
  EXPECT_EQ(out, "");
  EXPECT_EQ(ini.getValue("A", &out, "dflt"), "1");
  EXPECT_EQ(out, "1");
}

// isTrue and isFalse are not opposites. A missing key, an empty value or an unknown word is
// neither, so a caller must choose which way such a setting falls. " Yes"-style leading spaces are
// dropped by the lookup, but a leading tab or NUL stays and spoils the match.
TEST(IniFile, TrueAndFalse) {
  struct Case {
    std::string value;
    bool isTrue, isFalse;
  };
  const std::vector<Case> cases = {
      {"Yes", true, false}, {"yes", true, false},  {"1", true, false},    {"true", true, false},
      {"T", true, false},   {" Y", true, false},   {"No", false, true},   {"n", false, true},
      {"0", false, true},   {"false", false, true}, {"F", false, true},   {"", false, false},
      {"maybe", false, false}, {"\tYes", false, false}, {std::string(1, '\0') + "Y", false, false}};
  SettingsDir dir;
  std::vector<std::string> lines;
  // The fifteen cases fit in the thirty slots of one section. K1 and K10 do not clash, since a key
  // has to match in full.
  for (size_t i = 0; i < cases.size(); ++i) lines.push_back("K" + std::to_string(i) + "=" + cases[i].value);
  dir.write("T.INI", section(lines));
  IniFile ini(dir.os);
  ASSERT_EQ(ini.openSection("T.INI", "S"), 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("value '" + cases[i].value + "'");
    EXPECT_EQ(ini.isTrue("K" + std::to_string(i)), cases[i].isTrue);
    EXPECT_EQ(ini.isFalse("K" + std::to_string(i)), cases[i].isFalse);
  }
  EXPECT_FALSE(ini.isTrue("MISSING"));
  EXPECT_FALSE(ini.isFalse("MISSING"));
}

TEST(IniFile, CommentsAndEmptyLinesAreSkippedAndSlotsFillWithoutGaps) {
  SettingsDir dir;
  dir.write("T.INI", "[S]\n\n;c=1\r\nA=1\n\r\n  \nB=2");  // LF and CR LF mixed, no final break
  IniFile ini(dir.os);
  ASSERT_EQ(ini.openSection("T.INI", "S"), 1);
  EXPECT_EQ(ini.lineCount(), 3);
  EXPECT_EQ(ini.lineAt(0), "A=1");
  EXPECT_EQ(ini.lineAt(1), "  ");  // not empty: a setting line without "="
  EXPECT_EQ(ini.lineAt(2), "B=2");
  EXPECT_EQ(ini.lineAt(3), "");
  // Slot 29 is the last one. Unused slots and indexes outside 0 to 29, negative ones included,
  // read as an empty line.
  EXPECT_EQ(ini.lineAt(29), "");
  EXPECT_EQ(ini.lineAt(30), "");
  EXPECT_EQ(ini.lineAt(-1), "");
  EXPECT_EQ(ini.getValue("B"), "2");
}

TEST(IniFile, ThirtySlots) {
  SettingsDir dir;
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) lines.push_back("K" + std::to_string(i) + "=" + std::to_string(i));
  dir.write("T.INI", section(lines));
  IniFile ini(dir.os);
  ASSERT_EQ(ini.openSection("T.INI", "S"), 1);
  // Of forty lines the first thirty are loaded, K0 to K29, and the others cannot be looked up.
  EXPECT_EQ(ini.lineCount(), 30);
  EXPECT_EQ(ini.getValue("K29"), "29");
  EXPECT_EQ(ini.findKey("K30"), -1);
  EXPECT_FALSE(ini.setLine("NEW=1"));  // no free slot
  EXPECT_FALSE(ini.dirty());
  // A full section still takes a line whose key is already loaded, because it replaces that slot
  // and needs no free one.
  EXPECT_TRUE(ini.setLine("K5=five"));
  EXPECT_EQ(ini.getValue("K5"), "five");
}

// --- finding, creating, appending ---------------------------------------

TEST(IniFile, CreatesAMissingFileInTheCurrentDirectory) {
  SettingsDir dir;
  IniFile ini(dir.os);
  // A value that no line count can have, so a hook that was never called would show.
  int hookLines = -1;
  auto hook = [&](IniFile& f) -> int16_t {
    hookLines = f.lineCount();
    return 4;
  };
  // A new section gives -1 when there is no hook. Here the hook's 4 is taken off as well, which
  // makes -5. The hook runs after the defaults are loaded, so it already sees two lines.
  EXPECT_EQ(ini.openSection("KOVA.INI", "Tarvelin", kDefaults, hook), -5);
  EXPECT_EQ(hookLines, 2);
  EXPECT_EQ(ini.filePath(), dir.path("KOVA.INI"));
  EXPECT_EQ(dir.read("KOVA.INI"),
            "; KOVA.INI created on Tue Mar  5 07:08:09 2024\r\n"
            "; by Corvandel's class IniFile 1.5\r\n"
            "\r\n"
            "[Tarvelin]\r\n"
            "A=1\r\n"
            "B=2\r\n");
  EXPECT_EQ(ini.getValue("B"), "2");
  ini.closeSection();

  // Found again: nothing added, no hook.
  IniFile again(dir.os);
  // Section names match without regard to case, and a result of 1 leaves no room for the hook's 4.
  EXPECT_EQ(again.openSection("KOVA.INI", "TARVELIN", kDefaults, hook), 1);
  EXPECT_EQ(again.lineCount(), 2);
}

TEST(IniFile, DateFormOfTheFirstLine) {
  struct Case {
    platform::DateTime t;
    std::string text;
  };
  // The last field is the weekday with Sunday as 0, so 5 goes with Fri and 3 with Wed. A day below
  // 10 is padded with a space, as in "Jan  1", while the hours keep two digits.
  for (const Case& c : std::vector<Case>{{{1999, 12, 31, 23, 59, 58, 5}, "Fri Dec 31 23:59:58 1999"},
                                         {{2025, 1, 1, 0, 0, 0, 3}, "Wed Jan  1 00:00:00 2025"}}) {
    SettingsDir dir;
    dir.os.clock = c.t;
    IniFile ini(dir.os);
    ini.openSection("kova.ini", "Tarvelin");
    std::string first = "; kova.ini created on " + c.text + "\r\n";
    EXPECT_EQ(dir.read("kova.ini").substr(0, first.size()), first);
  }
}

TEST(IniFile, FileInTheParentIsUsedAndNoneCreated) {
  SettingsDir dir;
  dir.write("../KOVA.INI", "[Tarvelin]\r\nA=parent\r\n");
  IniFile ini(dir.os);
  EXPECT_TRUE(ini.locateFile("KOVA.INI"));
  EXPECT_EQ(ini.openSection("KOVA.INI", "Tarvelin", kDefaults), 1);
  EXPECT_EQ(ini.getValue("A"), "parent");
  EXPECT_FALSE(dir.exists("KOVA.INI"));
  // The directory above: the current one cut after its last separator.
  std::string host = dir.path("");  // ".../HOST/"
  // The five characters cut off are "HOST/", which leaves the parent's path with its separator.
  EXPECT_EQ(ini.filePath(), host.substr(0, host.size() - 5) + "KOVA.INI");
  ini.closeSection();

  dir.write("KOVA.INI", "[Tarvelin]\r\nA=here\r\n");  // the current directory comes first
  // The same object may open again after closeSection, and the search for the file starts over; it
  // does not keep the parent's path.
  EXPECT_EQ(ini.openSection("KOVA.INI", "Tarvelin", kDefaults), 1);
  EXPECT_EQ(ini.getValue("A"), "here");
}

TEST(IniFile, ParentOfTheRootIsTheRoot) {
  SettingsDir dir;
  // The search goes through the real root directory, hence a file name that nobody is likely to
  // have there.
  dir.os.directory = "/";
  IniFile ini(dir.os);
  EXPECT_FALSE(ini.locateFile("NO-SUCH-TARVELIN-FILE.INI"));
  EXPECT_EQ(ini.filePath(), "");
}

TEST(IniFile, AppendsAMissingSection) {
  struct Case {
    std::string before, after;
  };
  // The added text starts with a break of its own, which makes the empty line between the old text
  // and the new header. An empty file gets it as well.
  const std::string added = "\r\n[Tarvelin]\r\nA=1\r\nB=2\r\n";
  for (const Case& c : std::vector<Case>{
           {"[Other]\r\nX=1\r\n", "[Other]\r\nX=1\r\n" + added},
           {"[Other]\nX=1\n", "[Other]\nX=1\n" + added},
           {"[Other]\r\nX=1", "[Other]\r\nX=1\r\n" + added},  // the last line gets its break first
           {"", added},
           {"[Tarvelin] main\r\n", "[Tarvelin] main\r\n" + added},  // text after the header
           {"[Tarvelin\r\nA=9\r\n", "[Tarvelin\r\nA=9\r\n" + added},    // no closing bracket
           {" [Tarvelin]\r\n", " [Tarvelin]\r\n" + added}}) {
    SettingsDir dir;
    dir.write("KOVA.INI", c.before);
    IniFile ini(dir.os);
    // The last three cases hold lines that resemble the header but do not open the section, so A
    // is 1 from the defaults and not the 9 below the unclosed header.
    EXPECT_EQ(ini.openSection("KOVA.INI", "Tarvelin", kDefaults), -1) << c.before;
    EXPECT_EQ(dir.read("KOVA.INI"), c.after);
    EXPECT_EQ(ini.getValue("A"), "1");
    EXPECT_EQ(ini.lineCount(), 2);
  }
}

TEST(IniFile, FoundSectionLeavesTheFileAlone) {
  // No setting is changed in these files, so closing must not write. Missing final breaks, bare LF
  // and runs of empty lines would all be altered by a rewrite.
  for (const std::string& text : {std::string("[Tarvelin]"), std::string("x\n[TARVELIN]\nA=1\n\n\n"),
                                  std::string("[Tarvelin]\r\n\r\nA=1")}) {
    SettingsDir dir;
    dir.write("KOVA.INI", text);
    IniFile ini(dir.os);
    EXPECT_EQ(ini.openSection("KOVA.INI", "Tarvelin", kDefaults), 1);
    ini.closeSection();
    EXPECT_EQ(dir.read("KOVA.INI"), text);
  }
}

// A header with a comment after it is the section's header: its lines are
// read, nothing is appended, and a rewrite leaves the header as it stands.
TEST(IniFile, HeaderWithACommentIsTheSection) {
  SettingsDir dir;
  const std::string text = "[Tarvelin] ; meter\r\nA=9\r\n[Other]\r\nX=1\r\n";
  dir.write("KOVA.INI", text);
  IniFile ini(dir.os);
  EXPECT_EQ(ini.openSection("KOVA.INI", "Tarvelin", kDefaults), 1);
  EXPECT_EQ(ini.getValue("A"), "9");
  EXPECT_EQ(dir.read("KOVA.INI"), text);
  ASSERT_TRUE(ini.setLine("A=8"));
  ini.closeSection();
  // A rewrite puts one empty line between the section and the next header, even where the file had
  // none.
  EXPECT_EQ(dir.read("KOVA.INI"), "[Tarvelin] ; meter\r\nA=8\r\n\r\n[Other]\r\nX=1\r\n");
}

// What the survey notes of a file: where the header and each loaded line
// stand, the lines past the thirty loaded, headers of the section further
// down, and lines that look like its header but are none.
TEST(IniFile, SurveyNamesTheLinesNoLookupReads) {
  SettingsDir dir;
  std::string text = " [Tarvelin]\r\n[Tarvelin] x\r\n; c\r\n[TARVELIN]\r\nA=1\r\n\r\n;B=2\r\nB=2\r\n";
  for (int i = 0; i < 29; ++i) text += "K" + std::to_string(i) + "=1\r\n";  // lines 9 to 37
  text += "[Tarvelin]\r\nC=3\r\n";                                         // line 38
  dir.write("KOVA.INI", text);
  // Both ways of opening a section have to give the same survey.
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "readSection" : "openSection");
    IniFile ini(dir.os);
    ASSERT_EQ(readOnly ? ini.readSection("KOVA.INI", "Tarvelin") : ini.openSection("KOVA.INI", "Tarvelin"), 1);
    const IniFile::Survey& s = ini.survey();
    EXPECT_EQ(s.headerLine, 4);
    ASSERT_EQ(s.slotLines.size(), 30u);
    EXPECT_EQ(s.slotLines[0], 5);
    EXPECT_EQ(s.slotLines[1], 8);
    EXPECT_EQ(s.slotLines[29], 36);
    EXPECT_EQ(s.firstUnloadedLine, 37);
    EXPECT_EQ(s.repeatedHeaders, std::vector<int>{38});
    EXPECT_EQ(s.lookalikeHeaders,
              (std::vector<std::pair<int, std::string>>{{1, " [Tarvelin]"}, {2, "[Tarvelin] x"}}));
    ini.closeSection();
    // survey() returns a reference into the object, and closeSection resets what it refers to, so
    // notes needed later must be copied before closing.
    EXPECT_EQ(ini.survey().headerLine, 0);  // forgotten with the section
  }
  EXPECT_EQ(dir.read("KOVA.INI"), text);
}

// An appended section is surveyed as it now stands: its header at the end,
// after a line that looked like it.
TEST(IniFile, SurveyOfAnAppendedSection) {
  SettingsDir dir;
  dir.write("KOVA.INI", "[Tarvelin] meter\r\nA=9\r\n");
  IniFile ini(dir.os);
  ASSERT_EQ(ini.openSection("KOVA.INI", "Tarvelin", kDefaults), -1);
  const IniFile::Survey& s = ini.survey();
  EXPECT_EQ(s.headerLine, 4);
  EXPECT_EQ(s.slotLines, (std::vector<int>{5, 6}));
  EXPECT_EQ(s.lookalikeHeaders, (std::vector<std::pair<int, std::string>>{{1, "[Tarvelin] meter"}}));
}

TEST(IniFile, AFileThatCannotBeOpenedIsNeverCreatedAnew) {
  SettingsDir dir;
  dir.write("KOVA.INI", "[Other]\r\nX=1\r\n");
  {
    // Another node holds the file for longer than the retry.
    platform::PosixPlatform other;
    // The handle is held until the end of the block, so every retry inside openSection meets a
    // busy file.
    fileio::Handle held = fileio::openHandle(other, dir.path("KOVA.INI"), platform::Access::ReadWrite);
    ASSERT_TRUE(held);
    IniFile ini(dir.os);
    // The result 0 says that no section is open. Taking a busy file for a missing one would
    // replace the host's settings with a new file.
    EXPECT_EQ(ini.openSection("KOVA.INI", "Tarvelin", kDefaults), 0);
    EXPECT_EQ(ini.lineCount(), 0);
    EXPECT_EQ(ini.getValue("A", nullptr, "d"), "d");
    // The waiting goes through the platform's delay call, which is counted here; at least a
    // hundred tries come before giving up.
    EXPECT_GE(dir.os.delays, 100);
  }
  EXPECT_EQ(dir.read("KOVA.INI"), "[Other]\r\nX=1\r\n");

  // A directory of that name.
  SettingsDir dir2;
  std::filesystem::create_directory(dir2.path("KOVA.INI"));
  IniFile ini2(dir2.os);
  EXPECT_EQ(ini2.openSection("KOVA.INI", "Tarvelin", kDefaults), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir2.path("KOVA.INI")));

  // A current directory that cannot be written to: nothing to create in.
  SettingsDir dir3;
  dir3.os.directory = dir3.path("NOT-THERE/");
  IniFile ini3(dir3.os);
  EXPECT_EQ(ini3.openSection("KOVA.INI", "Tarvelin", kDefaults), 0);
}

TEST(IniFile, ASectionThatIsOnlyReadLetsOtherReadersIn) {
  SettingsDir dir;
  dir.write("KOVA.INI", "[Tarvelin]\r\nA=1\r\n");
  platform::PosixPlatform other;
  // The reader stays open throughout. openSection still succeeds without a single delay, so a
  // section that is found must be read in a way that shares the file with other readers.
  fileio::Stream reader = fileio::openStream(other, dir.path("KOVA.INI"), "r");
  ASSERT_TRUE(reader);
  IniFile ini(dir.os);
  EXPECT_EQ(ini.openSection("KOVA.INI", "Tarvelin", kDefaults), 1);
  EXPECT_EQ(ini.getValue("A"), "1");
  EXPECT_EQ(dir.os.delays, 0);
}

// --- the rewrite -----------------------------------------------------------

TEST(IniFile, ASettingWrittenBackIsReadBack) {
  // Found by fuzzing: the file spelled the key with a tab before its "=",
  // the rewrite kept that line and added the new one after it, and the next
  // reading found the old value first.
  SettingsDir dir;
  // The file is in the parent directory, so the rewrite has to go to the path that openSection
  // found and not to the current directory.
  dir.write("../KOVA.INI", "[s]\r\nA\t=1\r\n;c\r\nB=2\r\n[t]\r\n");
  IniFile ini(dir.os);
  ASSERT_EQ(ini.openSection("KOVA.INI", "S", kDefaults), 1);
  ASSERT_TRUE(ini.setLine("A=5"));
  ASSERT_TRUE(ini.setLine("B=6"));
  ini.closeSection();
  IniFile again(dir.os);
  ASSERT_EQ(again.openSection("KOVA.INI", "S", kDefaults), 1);
  EXPECT_EQ(again.getValue("A"), "5");
  EXPECT_EQ(again.getValue("B"), "6");
  // Two lines and not three: the tabbed spelling of A was replaced, not kept beside the new one.
  EXPECT_EQ(again.lineCount(), 2);
}

// One rewrite: the file before, the lines set in order, and the exact bytes after closing.
struct RewriteCase {
  std::string name;
  std::string before;
  std::vector<std::string> set;  // setLine calls
  std::string after;
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

class Rewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(Rewrite, ClosingWritesTheSectionBack) {
  const RewriteCase& c = GetParam();
  SettingsDir dir;
  dir.write("T.INI", c.before);
  IniFile ini(dir.os);
  // The section has to exist in every case, since a result of -1 would mean the file was already
  // changed by appending.
  ASSERT_EQ(ini.openSection("T.INI", "Tarvelin"), 1);
  for (const auto& line : c.set) EXPECT_TRUE(ini.setLine(line)) << line;
  ini.closeSection();
  EXPECT_EQ(dir.read("T.INI"), c.after);
  // Closing leaves the object empty, with no lines, name or pending change, whether or not it had
  // something to write.
  EXPECT_EQ(ini.lineCount(), 0);
  EXPECT_EQ(ini.sectionName(), "");
  EXPECT_FALSE(ini.dirty());
}

const std::string kTop = "; top\r\n[Other]\r\nX=1\r\n\r\n";
// It has empty lines inside and no final break. A rewrite keeps those empty lines, which belong to
// another section, but gives the last line a CR LF; that is why the expected texts add one.
const std::string kNext = "[Next]\r\nY=2\r\n\r\n\r\nZ=3";

// The rules behind the cases: empty lines in the section are dropped, and one is put before the
// next header but none at the end of the file. A set line replaces the first line with its key, or
// goes after the section's last line if there is none, and ends in CR LF. Lines not set keep their
// spelling and their own line end. Any line starting with "[" ends the section, closed or not.
// Setting a line to the text it already has is no change, so nothing is written.
INSTANTIATE_TEST_SUITE_P(
    IniFile, Rewrite,
    ::testing::Values(
        RewriteCase{"ChangedLineInPlace", kTop + "[Tarvelin]\r\nA=1\r\nB=2\r\n\r\n" + kNext, {"B=3"},
                    kTop + "[Tarvelin]\r\nA=1\r\nB=3\r\n\r\n" + kNext + "\r\n"},
        RewriteCase{"NewLinesAtTheEnd", kTop + "[Tarvelin]\r\nA=1\r\n;c\r\n" + kNext, {"C=9", "D=8"},
                    kTop + "[Tarvelin]\r\nA=1\r\n;c\r\nC=9\r\nD=8\r\n\r\n" + kNext + "\r\n"},
        RewriteCase{"EmptyLinesDropped",
                    "[Tarvelin]\r\nA=1\r\n\r\n\r\n\r\nB=2\r\n\r\n\r\n" + kNext, {"A=2"},
                    "[Tarvelin]\r\nA=2\r\nB=2\r\n\r\n" + kNext + "\r\n"},
        RewriteCase{"LastSection", "[Tarvelin]\r\nA=1\r\n\r\n", {"B=2"}, "[Tarvelin]\r\nA=1\r\nB=2\r\n"},
        // Found by fuzzing: the lines ran on from the header, which was then
        // no longer a header.
        RewriteCase{"HeaderIsTheLastLineWithoutBreak", "; top\r\n[Tarvelin]", {"B=2"},
                    "; top\r\n[Tarvelin]\r\nB=2\r\n"},
        RewriteCase{"LastLineWithoutBreak", "[Tarvelin]\r\nA=1", {"B=2"}, "[Tarvelin]\r\nA=1\r\nB=2\r\n"},
        RewriteCase{"EmptySection", "[Tarvelin]\r\n[Next]\r\n", {"A=1"},
                    "[Tarvelin]\r\nA=1\r\n\r\n[Next]\r\n"},
        RewriteCase{"LineEndsOfUnchangedLinesKept", "[Tarvelin]\nA=1\nB=2\n[Next]\nY=1\n", {"A=5"},
                    "[Tarvelin]\nA=5\r\nB=2\n\r\n[Next]\nY=1\n"},
        RewriteCase{"KeySpellingKeptWhenUnchanged", "[Tarvelin]\r\na  =1\r\nb\t=2\r\n", {"A=1x", "C=3"},
                    "[Tarvelin]\r\nA=1x\r\nb\t=2\r\nC=3\r\n"},
        // Tabs before the "=" are part of the spacing, not of the key: the
        // line is the setting's line and is replaced where it stands.
        RewriteCase{"KeyFollowedByTabsReplacedInPlace", "[Tarvelin]\r\nA\t=1\r\n;c\r\nB \t =2\r\n[t]\r\n",
                    {"A=5", "B=6"}, "[Tarvelin]\r\nA=5\r\n;c\r\nB=6\r\n\r\n[t]\r\n"},
        RewriteCase{"LaterLineWithTabsOfTheSameKeyNotRepeated", "[Tarvelin]\r\nA=1\r\nA\t=2\r\n", {"C=3"},
                    "[Tarvelin]\r\nA=1\r\nA\t=2\r\nC=3\r\n"},
        RewriteCase{"SetLineWithTabsReplacesTheSetting", "[Tarvelin]\r\nA=1\r\n", {"A\t=5"},
                    "[Tarvelin]\r\nA\t=5\r\n"},
        RewriteCase{"LaterLineOfTheSameKeyLeftAlone", "[Tarvelin]\r\nA=1\r\nA=2\r\n", {"A=3"},
                    "[Tarvelin]\r\nA=3\r\nA=2\r\n"},
        RewriteCase{"HeaderAloneOnItsLine", "[Tarvelin] x\r\nA=0\r\n[Tarvelin]\r\nA=1\r\n", {"A=2"},
                    "[Tarvelin] x\r\nA=0\r\n[Tarvelin]\r\nA=2\r\n"},
        RewriteCase{"UnclosedHeaderEndsTheSection", "[Tarvelin]\r\nA=1\r\n[Broken\r\nB=2\r\n", {"B=3"},
                    "[Tarvelin]\r\nA=1\r\nB=3\r\n\r\n[Broken\r\nB=2\r\n"},
        // A comment is never loaded, but a line set with the key it spells
        // takes its place.
        RewriteCase{"CommentSpellingTheKeyOfASetLine", "[Tarvelin]\r\n;c=1\r\nA=1\r\n", {";C=5"},
                    "[Tarvelin]\r\n;C=5\r\nA=1\r\n"},
        RewriteCase{"SameTextWritesNothing", "[Tarvelin]\n\n\nA=1\n\n[Next]\n", {"A=1"},
                    "[Tarvelin]\n\n\nA=1\n\n[Next]\n"}),
    [](const ::testing::TestParamInfo<RewriteCase>& p) { return p.param.name; });

TEST(IniFile, LongLinesAndNulBytesComeBackByteForByte) {
  const std::string nul(1, '\0');
  const std::string longValue(1000, 'v');
  const std::string withNul = "N=a" + nul + "b";
  // The "[" stands in the middle of the line, after a NUL, a lone CR and a 0x1A, so none of these
  // may be taken for a line end or the bracket for a header.
  const std::string garbage = "G" + nul + "\x01\xff\r\x1a[" + std::string(300, '\xfe');
  const std::string before = "[Pre]\r\n" + garbage + "\r\n[Tarvelin]\r\nLONG=" + longValue + "\r\n" +
                             withNul + "\r\nA=1\r\n[Next]\r\n" + garbage + "\n" + std::string(70000, 'x') +
                             "\r\n";
  SettingsDir dir;
  dir.write("T.INI", before);
  IniFile ini(dir.os);
  ASSERT_EQ(ini.openSection("T.INI", "Tarvelin"), 1);
  EXPECT_EQ(ini.getValue("LONG"), longValue);
  EXPECT_EQ(ini.getValue("N"), "a" + nul + "b");
  ASSERT_TRUE(ini.setLine("A=2"));
  ASSERT_TRUE(ini.setLine("NEW=" + std::string(500, 'n') + nul));
  ini.closeSection();
  std::string expected = before;
  // A=1 is the section's last line, so NEW goes right behind it, and the CR LF that ended A=1 now
  // ends NEW. The NUL at the end of NEW has to be written too.
  expected.replace(expected.find("A=1"), 3, "A=2\r\nNEW=" + std::string(500, 'n') + nul);
  expected.insert(expected.find("[Next]"), "\r\n");
  EXPECT_EQ(dir.read("T.INI"), expected);
}

TEST(IniFile, ThousandLineSection) {
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "K" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  SettingsDir dir;
  dir.write("T.INI", "[Tarvelin]\r\n" + lines + "\r\n[Next]\r\n");
  IniFile ini(dir.os);
  ASSERT_EQ(ini.openSection("T.INI", "Tarvelin"), 1);
  EXPECT_EQ(ini.lineCount(), 30);
  ASSERT_TRUE(ini.setLine("K3=three"));
  ini.closeSection();
  std::string expected = lines;
  // The thousand lines are expected back although only thirty were loaded: the rewrite takes the
  // others from the file. The empty line before [Next] is dropped with the section's empty lines
  // and then put back as the separator, so the file changes in one line only.
  expected.replace(expected.find("K3=3\r\n"), 6, "K3=three\r\n");
  EXPECT_EQ(dir.read("T.INI"), "[Tarvelin]\r\n" + expected + "\r\n[Next]\r\n");
}

TEST(IniFile, TenMebibytesOfGarbage) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string garbage(10 << 20, '\0');
  for (char& c : garbage) c = static_cast<char>(rng());
  // The final LF completes the last line, so the appended section adds only its separating empty
  // line and no extra break.
  garbage += "\n";
  SettingsDir dir;
  // Garbage before the section: appended after it, and left alone by a rewrite.
  dir.write("T.INI", garbage);
  IniFile ini(dir.os);
  EXPECT_EQ(ini.openSection("T.INI", "Tarvelin", kDefaults), -1);
  ASSERT_TRUE(ini.setLine("B=3"));
  ini.closeSection();
  EXPECT_EQ(dir.read("T.INI"), garbage + "\r\n[Tarvelin]\r\nA=1\r\nB=3\r\n");

  // Garbage after it: copied through a rewrite as it was.
  dir.write("T.INI", "[Tarvelin]\r\nA=1\r\n[" + garbage);
  ASSERT_EQ(ini.openSection("T.INI", "Tarvelin", kDefaults), 1);
  ASSERT_TRUE(ini.setLine("A=2"));
  ini.closeSection();
  EXPECT_EQ(dir.read("T.INI"), "[Tarvelin]\r\nA=2\r\n\r\n[" + garbage);

  // One line of 10 MiB without a break.
  garbage.pop_back();
  // Only LF has to go, since a CR alone does not end a line. The text now has no final break, so
  // two CR LF precede the header: one ends the long line, the other makes the empty line.
  std::replace(garbage.begin(), garbage.end(), '\n', 'x');
  dir.write("T.INI", garbage);
  EXPECT_EQ(ini.openSection("T.INI", "Tarvelin", kDefaults), -1);
  EXPECT_EQ(dir.read("T.INI"), garbage + "\r\n\r\n[Tarvelin]\r\nA=1\r\nB=2\r\n");
}

TEST(IniFile, LongSectionNamesAndKeys) {
  const std::string name(40, 'S');
  const std::string key(60, 'K');
  const std::string path = std::string(120, 'p') + ".INI";  // a long file name
  SettingsDir dir;
  // The two keys agree in their first sixty characters and differ only by the added X, so
  // comparing a shortened key would mix them up.
  dir.write(path, "[" + name + "]\r\n" + key + "=1\r\n" + key + "X=2\r\n[Next]\r\n");
  IniFile ini(dir.os);
  ASSERT_EQ(ini.openSection(path, name), 1);
  EXPECT_EQ(ini.sectionName(), name);
  ASSERT_TRUE(ini.setLine(key + "=3"));
  EXPECT_EQ(ini.lineCount(), 2);  // replaced, not added
  ini.closeSection();
  EXPECT_EQ(dir.read(path), "[" + name + "]\r\n" + key + "=3\r\n" + key + "X=2\r\n\r\n[Next]\r\n");
}

TEST(IniFile, SectionGoneBeforeTheRewriteIsAppendedAnew) {
  SettingsDir dir;
  dir.write("T.INI", "[Tarvelin]\r\nA=1\r\n");
  IniFile ini(dir.os);
  ASSERT_EQ(ini.openSection("T.INI", "Tarvelin"), 1);
  ASSERT_TRUE(ini.setLine("A=2"));
  // closeSection reads the file again and does not rely on what it looked like at opening. The
  // foreign text is kept, its last line gets the missing break, and the section is added with its
  // loaded lines.
  dir.write("T.INI", "[Other]\r\nX=1");  // another program rewrote the file meanwhile
  ini.closeSection();
  EXPECT_EQ(dir.read("T.INI"), "[Other]\r\nX=1\r\n\r\n[Tarvelin]\r\nA=2\r\n");
}

TEST(IniFile, FileGoneBeforeTheRewriteIsNotCreated) {
  SettingsDir dir;
  dir.write("T.INI", "[Tarvelin]\r\nA=1\r\n");
  IniFile ini(dir.os);
  ASSERT_EQ(ini.openSection("T.INI", "Tarvelin"), 1);
  ASSERT_TRUE(ini.setLine("A=2"));
  std::filesystem::remove(dir.path("T.INI"));
  // With no file left the change is lost, but the object is still emptied as after any close.
  ini.closeSection();
  EXPECT_FALSE(dir.exists("T.INI"));
  EXPECT_EQ(ini.lineCount(), 0);
}

TEST(IniFile, RefusedMemoryChangesNothing) {
  SettingsDir dir;
  const std::string text = "[Tarvelin]\r\nA=1\r\nB=" + std::string(100, 'b') + "\r\n";
  dir.write("T.INI", text);
  // Long enough that storing the line needs memory of its own, which gives setLine an allocation
  // that can be refused.
  const std::string longLine = "A=" + std::string(200, 'a');
  // Each round refuses a later allocation, so the failure moves step by step through openSection
  // and then through setLine.
  for (long n = 1; n <= 60; ++n) {
    IniFile ini(dir.os);
    alloc::refuseNth(n);
    int opened = ini.openSection("T.INI", "Tarvelin");
    // The refusal is switched off before the checks, which allocate memory themselves.
    alloc::refuseNth(0);
    EXPECT_TRUE(opened == 1 || opened == 0);
    EXPECT_EQ(ini.lineCount() == 2, opened == 1);
    // This also covers the round before, where a line may have been set and the object then left
    // without closeSection: going out of scope must not write the change.
    EXPECT_EQ(dir.read("T.INI"), text);
    if (opened != 1) continue;
    alloc::refuseNth(n);
    bool set = ini.setLine(longLine);
    alloc::refuseNth(0);
    // setLine either takes the whole line and marks the section as changed, or leaves both the old
    // line and the mark as they were.
    EXPECT_EQ(ini.lineAt(0), set ? longLine : "A=1");
    EXPECT_EQ(ini.dirty(), set);
  }
}

}  // namespace
}  // namespace tarvelin::testing
