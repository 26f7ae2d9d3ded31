// SUBS.DAT, the SUBS.XTR grammar, the SUBS.DAT form of the memberships and
// the membership lookup.
#include "host/sub_boards.h"

#include "common/format.h"
#include "core/fatal.h"
#include "host/host_fixture.h"

namespace tarvelin::testing {
namespace {

// One membership as "sub net type 'name' flags host trailing".
std::string describe(const SubNetEntry& e) {
  return format("%u %d %u '%s' %u %u %u", e.subBoard, e.networkIndex, e.typeNumber, e.typeName.c_str(), e.flags,
                e.hostSystem, e.trailingNumber);
}

// The entries keep their stored order, so comparing the result also checks the order in which the
// lines were read.
std::vector<std::string> table(const HostData& data) {
  std::vector<std::string> out;
  for (const auto& e : data.memberships) out.push_back(describe(e));
  return out;
}

// This goes through the lookup by sub-board and not through the table, so the two can be checked
// against each other.
std::vector<std::string> membershipsOf(const HostData& data, size_t sub) {
  std::vector<std::string> out;
  for (const auto& e : data.membershipsOf(sub)) out.push_back(describe(e));
  return out;
}

using SubBoardsTest = HostDataTest;

TEST_F(SubBoardsTest, MissingSubsDatEndsTheRunWithExitOne) {
  // The end of the run arrives as an exception, so the loader must not return. If it did, FAIL
  // would end the test, and any other exception type would pass this handler and fail the test
  // too.
  try {
    loadSubBoards(data, os, console, dataDirectory);
    FAIL() << "the run went on";
  } catch (const RunEnd& end) {
    EXPECT_FALSE(end.handsOff());
    EXPECT_EQ(end.exitCode(), 1);
    EXPECT_FALSE(end.release());
  }
  EXPECT_EQ(os.out, "\nDATA/SUBS.DAT not found.\n");
}

TEST_F(SubBoardsTest, RecordsAreWholeRecordsOfTheFile) {
  // A record is 63 bytes, so 62 bytes hold none. That is an empty table and not an error, unlike a
  // missing file.
  host.write("DATA/SUBS.DAT", std::string(62, 'x'));
  loadSubBoards(data, os, console, dataDirectory);
  EXPECT_TRUE(data.subBoards.empty());

  // Far more records than a 64 KB image holds; a partial record is ignored.
  std::vector<std::string> records(3000, subBoard(0));
  // The last record gets a different value in each field, so a read that is shifted or cut short
  // cannot pass. The index byte 0xFF must come back as -1, which needs a signed read.
  records[2999] = subBoard(0x1234, 0x80, -1, 0x10);
  // The file is 3000 * 63 = 189000 bytes of whole records, followed by 62 bytes that must not
  // become record 3001.
  writeSubBoards(records, std::string(62, 'x'));
  loadSubBoards(data, os, console, dataDirectory);
  ASSERT_EQ(data.subBoards.size(), 3000u);
  const SubBoardRecord& last = data.subBoards.back();
  EXPECT_EQ(last.netType(), 0x1234);
  EXPECT_EQ(last.netFlags(), 0x80);
  EXPECT_EQ(last.netIndex(), -1);
  EXPECT_EQ(last.boardFlags(), 0x10);
  EXPECT_EQ(os.out, "");
}

struct ExtraCase {
  const char* name;
  std::string xtr;
  std::string out;                    // printed while reading
  std::vector<std::string> entries;  // the membership table in order
};

void PrintTo(const ExtraCase& c, std::ostream* out) { *out << c.name; }

// HostDataTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ExtraGrammar : public HostDataTest, public ::testing::WithParamInterface<ExtraCase> {};

// The sub-boards are loaded first because a "!" line can only select a record that exists. With
// three records the valid selections are 0 to 2.
TEST_P(ExtraGrammar, BuildsTheMemberships) {
  // Three sub-boards whose SUBS.DAT sub-types must never be used.
  writeSubBoards({subBoard(5), subBoard(6), subBoard(7)});
  host.write("DATA/SUBS.XTR", GetParam().xtr);
  loadSubBoards(data, os, console, dataDirectory);
  buildMemberships(data, os, console, networks, dataDirectory);
  EXPECT_EQ(os.out, GetParam().out);
  EXPECT_EQ(table(data), GetParam().entries);
}

// The name is printed as the line gave it, so a line with a blank straight after the "$" shows an
// empty name.
std::string unknown(const char* name) { return format("Unknown network '%s' in SUBS.XTR\n", name); }

// Numbers wrap: the type -5 is 65531, flags 4294967297 are 1, host -1 is 65535 and 70000 - 65536 =
// 4464. A type is cut to seven characters first, so 12345678 is read as 1234567, which is 54919
// modulo 65536. Selections do not wrap, and one that is out of range clears the current selection,
// so the lines after it are dropped without a message. A network line without a type is reported
// as unknown even when its network exists. The NUL case needs its length of 30 to carry the bytes
// after the NUL.
INSTANTIATE_TEST_SUITE_P(
    SubBoards, ExtraGrammar,
    ::testing::Values(
        ExtraCase{"BeforeAnySelection", "$TESTNET 5\r\n", "", {}},
        ExtraCase{"AllWords", "!0\r\n$NET2 0012 5 0 3\r\n", "", {"0 1 12 '12' 5 0 3"}},
        ExtraCase{"MissingWordsAreZero", "!2\n$other 9\n", "", {"2 2 9 '9' 0 0 0"}},
        ExtraCase{"WordsAfterTheFifthIgnored", "!1\n$TESTNET 5 1 2 3 4 5\n", "", {"1 0 5 '5' 1 2 3"}},
        ExtraCase{"TabsSeparateWords", "!1\n$TESTNET\t5\t\t1\n", "", {"1 0 5 '5' 1 0 0"}},
        ExtraCase{"NetworkNameWithoutCase", "!0\n$testNET 5\n$NeT2 6\n", "", {"0 0 5 '5' 0 0 0", "0 1 6 '6' 0 0 0"}},
        ExtraCase{"LettersKeptAsTypeName", "!0\n$TESTNET General\n", "", {"0 0 0 'General' 0 0 0"}},
        ExtraCase{"TypeNameCutToSeven", "!0\n$TESTNET abcdefghij 1\n", "", {"0 0 0 'abcdefg' 1 0 0"}},
        ExtraCase{"DigitsThenLetters", "!0\n$TESTNET 05abc\n", "", {"0 0 5 '5' 0 0 0"}},
        ExtraCase{"NumbersWrapTo16Bits", "!0\n$TESTNET -5 4294967297 -1 70000\n", "",
                  {"0 0 65531 '65531' 1 65535 4464"}},
        // The type is cut to seven characters before it is read as a number.
        ExtraCase{"LongNumberCutFirst", "!0\n$TESTNET 12345678\n", "", {"0 0 54919 '54919' 0 0 0"}},
        ExtraCase{"UnknownNetwork", "!0\n$NOSUCH 5\n$TESTNET 6\n", unknown("NOSUCH"), {"0 0 6 '6' 0 0 0"}},
        ExtraCase{"BlankAfterDollar", "!0\n$ TESTNET 5\n", unknown(""), {}},
        ExtraCase{"NoTypeWord", "!0\n$TESTNET\n$TESTNET   \n", unknown("TESTNET") + unknown("TESTNET"), {}},
        ExtraCase{"UnknownNetworkNeedsASelection", "!9\n$NOSUCH 5\n", "", {}},
        ExtraCase{"SelectionOutOfRange", "!0\n!3\n$TESTNET 5\n!-1\n$TESTNET 6\n!2\n$TESTNET 7\n", "",
                  {"2 0 7 '7' 0 0 0"}},
        // A number that would wrap into range names no sub-board.
        ExtraCase{"SelectionDoesNotWrap", "!65536\n$TESTNET 5\n!65537\n$TESTNET 6\n", "", {}},
        ExtraCase{"SelectionWithBlanks", "! 1\n$TESTNET 5\n", "", {"1 0 5 '5' 0 0 0"}},
        ExtraCase{"LineWithLeadingBlankIgnored", "!0\n $TESTNET 5\n\t!1\n$TESTNET 6\n", "", {"0 0 6 '6' 0 0 0"}},
        ExtraCase{"NoFinalLineEnd", "!1\n$TESTNET 5", "", {"1 0 5 '5' 0 0 0"}},
        ExtraCase{"NulEndsItsLineOnly", std::string("!0\n$TESTNET 5\0 9 9\n$TESTNET 6\n", 30), "",
                  {"0 0 5 '5' 0 0 0", "0 0 6 '6' 0 0 0"}},
        ExtraCase{"NoMembershipLines", "!0\n@Local chat\n#3\n", "", {}},
        ExtraCase{"EmptyFile", "", "", {}}),
    [](const ::testing::TestParamInfo<ExtraCase>& p) { return std::string(p.param.name); });

TEST_F(SubBoardsTest, DescriptionAndFlagsOfTheSelectedSubBoard) {
  writeSubBoards({subBoard(0), subBoard(0)});
  std::string seventy(70, 'd');
  // The first two lines come before any selection and belong to no sub-board. The blocks run in
  // reverse order, so values have to go by the selected number and not by position.
  host.write("DATA/SUBS.XTR", "@ignored\n#7\n!1\n@ " + seventy + "\n#-1\n!0\n@ text kept as is  \n#4294967298\n");
  loadSubBoards(data, os, console, dataDirectory);
  buildMemberships(data, os, console, networks, dataDirectory);
  const auto& extras = data.subExtras;
  ASSERT_EQ(extras.size(), 2u);
  // Only the "@" is taken off: blanks at both ends stay.
  EXPECT_EQ(extras[0].description, " text kept as is  ");
  // Flags are kept in 32 bits, so 4294967298 - 4294967296 = 2.
  EXPECT_EQ(extras[0].flags, 2u);
  // A description is cut to 60 characters, and the leading blank is one of them, which leaves 59
  // of the 70 letters.
  EXPECT_EQ(extras[1].description, " " + std::string(59, 'd'));
  EXPECT_EQ(extras[1].flags, 0xFFFFFFFFu);
  EXPECT_TRUE(data.memberships.empty());
}

TEST_F(SubBoardsTest, NamelessAndRepeatedNetworkNames) {
  // The last name ends in the byte 0xE9. The line with 0xC9 differs from it only by 0x20, the
  // distance between the two cases of an ASCII letter, and still must not match.
  setNetworks({{"", "NET0/", 1}, {"TWIN", "NET1/", 1}, {"twin", "NET2/", 1}, {"caf\xe9", "NET3/", 1}});
  writeSubBoards({subBoard(0)});
  host.write("DATA/SUBS.XTR", "!0\n$ 5\n$twin 6\n$CAF\xc9 7\n$caf\xe9 8\n");
  loadSubBoards(data, os, console, dataDirectory);
  buildMemberships(data, os, console, networks, dataDirectory);
  // An empty name names no network, even a nameless one; the first network
  // of a name wins; only a-z are compared without case.
  EXPECT_EQ(os.out, unknown("") + unknown("CAF\xc9"));
  EXPECT_EQ(table(data), (std::vector<std::string>{"0 1 6 '6' 0 0 0", "0 3 8 '8' 0 0 0"}));
}

TEST_F(SubBoardsTest, SubBoardSelectedInTwoBlocksKeepsItsOwnMemberships) {
  writeSubBoards({subBoard(0), subBoard(0), subBoard(0)});
  // Sub-board 1 is selected twice with sub-board 0 in between. The host numbers 11 and 10 tell
  // apart the two entries that share network 0 and type 5.
  host.write("DATA/SUBS.XTR", "!1\n$TESTNET 5 0 11\n!0\n$TESTNET 5 0 10\n$net2 6\n!1\n$NET2 7\n!2\n");
  loadSubBoards(data, os, console, dataDirectory);
  buildMemberships(data, os, console, networks, dataDirectory);
  EXPECT_EQ(membershipsOf(data, 0), (std::vector<std::string>{"0 0 5 '5' 0 10 0", "0 1 6 '6' 0 0 0"}));
  EXPECT_EQ(membershipsOf(data, 1), (std::vector<std::string>{"1 0 5 '5' 0 11 0", "1 1 7 '7' 0 0 0"}));
  EXPECT_TRUE(membershipsOf(data, 2).empty());
  // The count adds up over both blocks, 1 + 1, and does not start again at the second selection.
  EXPECT_EQ(data.subExtras[1].membershipCount, 2u);
  // The lookup keeps table order: the line read first wins.
  const SubNetEntry* first = findMembership(data, 0, 5);
  ASSERT_NE(first, nullptr);
  // Sub-boards 0 and 1 both carry type 5 of network 0. Sub-board 1 is found because its block
  // stands first in the file, although its number is higher.
  EXPECT_EQ(first->subBoard, 1u);
}

TEST_F(SubBoardsTest, FindMembership) {
  writeSubBoards({subBoard(0), subBoard(0), subBoard(0)});
  // "General" is kept as a name with type number 0, the same number as the plain 0 after it, so a
  // lookup by 0 could not tell such entries apart.
  host.write("DATA/SUBS.XTR", "!0\n$TESTNET General\n$TESTNET 0\n!1\n$NET2 5\n!2\n$TESTNET 5\n$net2 5\n");
  loadSubBoards(data, os, console, dataDirectory);
  buildMemberships(data, os, console, networks, dataDirectory);
  EXPECT_EQ(findMembership(data, 0, 0), nullptr);  // type 0 entries exist, but 0 finds nothing
  ASSERT_NE(findMembership(data, 1, 5), nullptr);
  // Sub-board 2 has the same network and type, but its line comes later.
  EXPECT_EQ(findMembership(data, 1, 5)->subBoard, 1u);
  ASSERT_NE(findMembership(data, 0, 5), nullptr);
  // The network has to match as well as the type: sub-board 1 is earlier in the table with type 5,
  // but in network 1.
  EXPECT_EQ(findMembership(data, 0, 5)->subBoard, 2u);
  EXPECT_EQ(findMembership(data, 2, 5), nullptr);
  EXPECT_EQ(findMembership(data, 0, 6), nullptr);
  // A negative network index is a valid question that finds nothing.
  EXPECT_EQ(findMembership(data, -1, 5), nullptr);
}

TEST_F(SubBoardsTest, SubBoardsBeyondAnySelectionLimit) {
  std::vector<std::string> records(40000, subBoard(0));
  writeSubBoards(records);
  // 39999 is the last record and is past what a signed 16-bit number can hold, while 40000 is one
  // past the end and selects nothing.
  host.write("DATA/SUBS.XTR", "!39999\n$TESTNET 5\n!40000\n$TESTNET 6\n");
  loadSubBoards(data, os, console, dataDirectory);
  buildMemberships(data, os, console, networks, dataDirectory);
  EXPECT_EQ(table(data), std::vector<std::string>{"39999 0 5 '5' 0 0 0"});
}

TEST_F(SubBoardsTest, ShortSubsDatSelectsNothing) {
  // One byte short of a record leaves no sub-boards, so even "!0" is out of range and the lines
  // after it have nothing to attach to.
  host.write("DATA/SUBS.DAT", std::string(62, '\0'));
  host.write("DATA/SUBS.XTR", "!0\n@x\n$TESTNET 5\n");
  loadSubBoards(data, os, console, dataDirectory);
  buildMemberships(data, os, console, networks, dataDirectory);
  EXPECT_TRUE(data.subExtras.empty());
  EXPECT_TRUE(data.memberships.empty());
  EXPECT_EQ(os.out, "");
}

// No SUBS.XTR is written, so the memberships come from the records themselves, at most one for
// each. The network index counts only when bit 7 of the flags is set; otherwise the network is 0.
TEST_F(SubBoardsTest, SubsDatFormWithoutSubsXtr) {
  writeSubBoards({
      subBoard(0),                 // not networked
      subBoard(5),                 // bit 7 clear: network 0
      subBoard(7, 0x80, 1),        // network 1
      subBoard(5, 0x80, -1),       // negative index: counted, no membership
      subBoard(9, 0x80, 3),        // no network 3
      subBoard(8, 0x7F, 2),        // bit 7 clear: the index is not used
      subBoard(65535, 0x80, 2),
  });
  loadSubBoards(data, os, console, dataDirectory);
  buildMemberships(data, os, console, networks, dataDirectory);
  // Sub-board 4 asks for network 3 while the table ends at 2, so it is left out without a message.
  // Sub-board 5 has every flag bit but bit 7 set, and so gets network 0 and not 2. Type 65535
  // stays unsigned.
  EXPECT_EQ(table(data), (std::vector<std::string>{"1 0 5 '5' 0 0 0", "2 1 7 '7' 0 0 0", "5 0 8 '8' 0 0 0",
                                                           "6 2 65535 '65535' 0 0 0"}));
  // The lookup must also work for a sub-board that got no membership, and give an empty result.
  EXPECT_TRUE(data.membershipsOf(3).empty());
  EXPECT_EQ(data.membershipsOf(2).size(), 1u);
  EXPECT_EQ(os.out, "");
}

TEST_F(SubBoardsTest, SubsXtrAloneDecides) {
  // SUBS.XTR without a membership line: SUBS.DAT's sub-types and the
  // subscriber lists are not consulted at all.
  writeSubBoards({subBoard(5), subBoard(6)});
  host.write("DATA/SUBS.XTR", "!0\n@General\n");
  host.write("NET/ALLOW.NET", "5\n");
  host.write("NET/NNALL.NET", "5 9\n");
  host.write("NET/NN6.NET", "9\n");
  loadSubBoards(data, os, console, dataDirectory);
  buildMemberships(data, os, console, networks, dataDirectory);
  EXPECT_TRUE(data.memberships.empty());
  EXPECT_EQ(os.opens.count("NET/ALLOW.NET"), 0u);
  // The platform counts an open before it tries it, so this check holds even though the file was
  // never written: a failed attempt would show.
  EXPECT_EQ(os.opens.count("NET/SUBS.PUB"), 0u);
  EXPECT_EQ(os.opens.count("NET/NNALL.NET"), 0u);
  EXPECT_EQ(os.opens.count("NET/NN6.NET"), 0u);

  // Only the memberships are built again, over the sub-boards loaded above. SUBS.XTR is read anew,
  // and the single line now in it gives the single entry.
  host.write("DATA/SUBS.XTR", "!1\n$TESTNET 6\n");
  buildMemberships(data, os, console, networks, dataDirectory);
  EXPECT_EQ(table(data), std::vector<std::string>{"1 0 6 '6' 0 0 0"});
  // Type 6 now matches the number in NN6.NET, and the list is still left unopened.
  EXPECT_EQ(os.opens.count("NET/NN6.NET"), 0u);
}

}  // namespace
}  // namespace tarvelin::testing
