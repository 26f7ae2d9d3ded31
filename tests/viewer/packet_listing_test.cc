// The packet listing: the reasons agree with the validation rule, the walk
// follows the meter's first pass and its recovery, and a compressed file is
// listed by its blocks.
#include "viewer/packet_listing.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "viewer/viewer_fixture.h"

namespace tarvelin::viewer {
namespace {

using namespace testing;

// What one run of the listing leaves behind: the printed text, the counts, and the problems
// raised. The tests check all three, since a fault shows up in each in a different form.
struct Listing {
  std::string text;
  PacketListSummary summary;
  Problems problems;
};

// Lists bytes held in memory as if they were a file called P1.NET, which is why the expected texts
// begin with that name. The source is made over a view of the caller's string, and the text is
// taken from the stream only after the listing has returned.
Listing list(const std::string& bytes, PacketListOptions options = {}) {
  Listing l;
  MemorySource source(asBytes(bytes));
  std::ostringstream out;
  l.summary = listPacketFile(source, "P1.NET", options, out, l.problems);
  l.text = out.str();
  return l;
}

// Looks for a part of the text, so a caller can check one line without fixing the rest. Parts that
// start with spaces and end in a newline also pin the columns: an offset is right-aligned in ten
// places.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Compares two separate statements of the same rule: a header must have no fault texts exactly
// when isValidPacketHeader accepts it. The seed is fixed, so a failing header comes up again on
// the next run, and the first mismatch ends the loop with its fields printed.
TEST(HeaderFaults, AgreeWithTheValidationRule) {
  std::mt19937 rng(5);
  const uint16_t edges16[] = {0, 1, 64, 65, 4096, 4097, 32767, 32768, 0xFFFE, 0xFFFF};
  const uint32_t edges32[] = {0, 1, 32767, 32768, 65535, 65536, 0xFFFFFFFF};
  // Half the picks come from the edge values, because uniform 16-bit numbers would seldom land on
  // a limit such as 64 or 4096. The moduli 10 and 7 are the lengths of the two arrays and have to
  // change with them.
  auto pick16 = [&] { return rng() % 2 ? edges16[rng() % 10] : static_cast<uint16_t>(rng()); };
  auto pick32 = [&] { return rng() % 2 ? edges32[rng() % 7] : static_cast<uint32_t>(rng()); };
  for (int i = 0; i < 200000; ++i) {
    PacketHeader h;
    h.toSystem = pick16();
    h.toUnit = pick16();
    h.fromSystem = pick16();
    h.fromUnit = pick16();
    // A quarter of the headers are forced to be deleted ones, whose length and types are not
    // bounded, so that this branch is well covered too.
    h.mainType = rng() % 4 == 0 ? 0xFFFF : pick16();
    h.minorType = pick16();
    h.listCount = pick16();
    h.timeStamp = pick32();
    h.length = pick32();
    ASSERT_EQ(faultTexts(headerFaults(h), h).empty(), isValidPacketHeader(h))
        << h.toUnit << " " << h.fromUnit << " " << h.listCount << " " << h.mainType << " " << h.length;
  }
}

// The vectors are compared in order, so this pins the order of the messages as well as their
// words. It is the order of the checks, not of the assignments below: length comes before
// mainType, and fromSystem is last.
TEST(HeaderFaults, NameEachRule) {
  PacketHeader h = header(3, 1, 10);
  EXPECT_TRUE(faultTexts(headerFaults(h), h).empty());
  h.toUnit = 32768;
  h.fromUnit = 40000;
  h.listCount = 4097;
  h.length = 32768;
  h.mainType = 65;
  h.fromSystem = 0;
  EXPECT_EQ(faultTexts(headerFaults(h), h), (std::vector<std::string>{"toUnit 32768 is above 32767", "fromUnit 40000 is above 32767",
                                                       "listCount 4097 is above 4096", "length 32768 is above 32767",
                                                       "mainType 65 is above 64", "fromSystem is 0"}));
  // A destination may come from the list or from toSystem, so both must be 0 for this fault.
  PacketHeader none = header(0, 0, 0);
  none.toSystem = 0;
  EXPECT_EQ(faultTexts(headerFaults(none), none),
            (std::vector<std::string>{"no destination: listCount and toSystem are 0", "mainType is 0"}));
  // A deleted header's length and types are not bounded.
  PacketHeader del = header(0xFFFF, 0xFFFF, 65536);
  EXPECT_TRUE(faultTexts(headerFaults(del), del).empty());
}

// Offsets add 24 bytes of header, two for each listed destination, and the length: the second
// packet starts at 24 + 10 = 34, the third at 34 + 24 + 6 + 20 = 84. For type 26 the sub-type is
// read from the packet's text, at most seven characters and ending at a NUL, so "GENERAL and more"
// shows as GENERAL and "ABC\0zzzzz" as ABC. The other posts show their minor type.
TEST(PacketListing, PostsAndTheirSubTypes) {
  std::string file = packet(header(3, 12, 10)) +
                     packet(header(26, 0, 20, 3), {1, 2, 300}, "GENERAL and more") +
                     packet(header(26, 0, 9), {}, std::string("ABC\0zzzzz", 9)) +
                     packet(header(5, 0, 0)) + packet(header(2, 4, 3));
  Listing l = list(file);
  EXPECT_EQ(l.problems.worst(), kExitOk);
  EXPECT_EQ(l.summary.headers, 5u);
  EXPECT_EQ(l.summary.live, 5u);
  EXPECT_EQ(l.summary.posts, 4u);
  EXPECT_TRUE(has(l.text, "P1.NET: packet file, " + std::to_string(file.size()) + " bytes\n"));
  EXPECT_TRUE(has(l.text, "         0  ok       3     12      7         10  12       @5\n")) << l.text;
  EXPECT_TRUE(has(l.text, "        34  ok      26      0      7         20  GENERAL  3: @1 @2 @300\n")) << l.text;
  EXPECT_TRUE(has(l.text, "        84  ok      26      0      7          9  ABC      @5\n")) << l.text;
  EXPECT_TRUE(has(l.text, "  ok       5      0      7          0  0        @5\n")) << l.text;
  // Not a post: no sub-type text.
  EXPECT_TRUE(has(l.text, "  ok       2      4      7          3           @5\n")) << l.text;
  EXPECT_TRUE(has(l.text, "P1.NET: 5 headers: 5 live (4 posts), 0 deleted, 0 invalid\n")) << l.text;
}

// The count is of the whole list, but just the first eight systems are printed: 20 - 8 leaves 12
// more.
TEST(PacketListing, LongListsAreCounted) {
  std::vector<uint16_t> destinations(20);
  for (size_t i = 0; i < destinations.size(); ++i) destinations[i] = static_cast<uint16_t>(100 + i);
  Listing l = list(packet(header(3, 1, 0, 20), destinations));
  EXPECT_TRUE(has(l.text, "20: @100 @101 @102 @103 @104 @105 @106 @107 (+12 more)\n")) << l.text;
}

// Of the three 20/0 packets the first stands and the other two are repeats, although a deleted
// packet and a 20/1 lie between them and the first has another length. Neither deleted nor
// repeated packets are damage, so the exit code stays OK.
TEST(PacketListing, DeletedPacketsAndRepeatedType20) {
  std::string file = packet(header(20, 0, 2)) + packet(header(0xFFFF, 9, 65536)) + packet(header(20, 0, 0)) + packet(header(20, 1, 0)) +
                     packet(header(20, 0, 0));
  Listing l = list(file);
  EXPECT_EQ(l.problems.worst(), kExitOk);
  EXPECT_EQ(l.summary.deleted, 1u);
  EXPECT_EQ(l.summary.repeatedType20, 2u);
  EXPECT_TRUE(has(l.text, "        26  del  65535      9      7      65536"));
  EXPECT_TRUE(has(l.text, "^ a repeated packet of type 20/0: the meter turns it into a deleted packet\n"));
  EXPECT_TRUE(has(l.text, ", 2 repeated type 20/0\n")) << l.text;
}

// The bad header starts at 24 + 4 = 28. Its own length of 10 is not used to step over it, as that
// would lead to 62; the search finds the next valid header at 28 + 24 + 30 = 82, and the walk goes
// on from there.
TEST(PacketListing, InvalidHeaderFollowsTheRecovery) {
  PacketHeader bad = header(99, 0, 10);
  bad.fromSystem = 0;
  // The filler holds no header of its own, at any offset.
  std::string file = packet(header(3, 1, 4)) + headerBytes(bad) + std::string(30, '\xFF') + packet(header(3, 2, 4));
  Listing l = list(file);
  EXPECT_EQ(l.problems.worst(), kExitDamaged);
  EXPECT_EQ(l.summary.invalid, 1u);
  EXPECT_EQ(l.summary.live, 2u);
  EXPECT_TRUE(has(l.text, "        28  BAD     99      0      0         10"));
  EXPECT_TRUE(has(l.text, "^ not valid: mainType 99 is above 64; fromSystem is 0\n"));
  EXPECT_TRUE(has(l.text, "^ recovery: the next valid header is at offset 82; the meter makes the header and the 30 "
                          "bytes after it one deleted packet\n"))
      << l.text;
  EXPECT_TRUE(has(l.text, "        82  ok       3      2"));
  // The faults and the recovery are separate lines in the text, but an invalid header is a single
  // problem, with its faults joined by semicolons.
  ASSERT_EQ(l.problems.items().size(), 1u);
  EXPECT_EQ(l.problems.items()[0].message,
            "P1.NET: invalid header at offset 28: mainType 99 is above 64; fromSystem is 0");
}

// The last packet is valid by itself, at offset 32 with no data. Since it is not tried, the
// deleted packet takes the 8 filler bytes and its 24, which makes 32, and no live packet is left.
TEST(PacketListing, RecoveryDoesNotTryAHeaderThatEndsTheFile) {
  // As the meter's search: a header-only packet that ends the file goes into
  // the deleted packet with the damage.
  std::string file = std::string(24, '\0') + std::string(8, '\xFF') + packet(header(3, 2, 0));
  Listing l = list(file);
  EXPECT_TRUE(has(l.text, "^ recovery: no valid header follows; the meter makes the header and the last 32 bytes one "
                          "deleted packet\n"))
      << l.text;
  EXPECT_EQ(l.summary.live, 0u);
}

// The first 24 of the 100 filler bytes are read as the invalid header, leaving 76. That header
// counts among the headers, hence two.
TEST(PacketListing, InvalidHeaderWithNothingValidAfterIt) {
  std::string file = packet(header(3, 1, 4)) + std::string(100, '\xFF');
  Listing l = list(file);
  EXPECT_TRUE(has(l.text, "^ recovery: no valid header follows; the meter makes the header and the last 76 bytes one "
                          "deleted packet\n"))
      << l.text;
  EXPECT_EQ(l.summary.headers, 2u);
}

// The same bytes are listed twice. A zeroed header is invalid, having neither a destination nor a
// main type. With the option set the walk ends there and the good packet behind it is not counted;
// without it, recovery reaches that packet and then the second zeroed header.
TEST(PacketListing, StopAtTheFirstInvalidHeader) {
  std::string file = std::string(24, '\0') + packet(header(3, 1, 4)) + std::string(24, '\0');
  PacketListOptions options;
  options.stopAtInvalid = true;
  Listing l = list(file, options);
  EXPECT_EQ(l.summary.headers, 1u);
  EXPECT_TRUE(has(l.text, "^ listing stopped at the first invalid header (--stop)\n"));
  Listing all = list(file);
  EXPECT_EQ(all.summary.invalid, 2u);
  EXPECT_EQ(all.summary.live, 1u);
}

// Leftover bytes too few for a header are a short tail, not an invalid header, and they count as
// damage even though the packet before them is sound.
TEST(PacketListing, EndsInsideAHeader) {
  Listing l = list(packet(header(3, 1, 0)) + "12345");
  EXPECT_TRUE(l.summary.shortTail);
  EXPECT_EQ(l.problems.worst(), kExitDamaged);
  EXPECT_TRUE(has(l.text, "^ the last 5 bytes, at offset 24, are too few for a header: the meter prints \"File "
                          "corrupted.  Not processing.\" and counts nothing in this file\n"));
}

// The cut leaves 24 + 35 = 59 bytes, while the second packet would end at 24 + 24 + 8 + 100 = 156,
// which is 97 too far. It is still listed and counted as a post.
TEST(PacketListing, LastPacketCutShort) {
  std::string file = packet(header(3, 1, 0)) + packet(header(26, 0, 100, 4), {1, 2, 3, 4}, "SYS").substr(0, 24 + 8 + 3);
  Listing l = list(file);
  EXPECT_TRUE(l.summary.cutShort);
  EXPECT_EQ(l.summary.posts, 2u);
  // The sub-type text ends at the end of the file.
  EXPECT_TRUE(has(l.text, "  ok      26      0      7        100  SYS      4: @1 @2 @3 @4\n")) << l.text;
  EXPECT_TRUE(has(l.text, "^ cut short: the packet would end at offset 156, 97 bytes past the end of the file"));
  // Three bytes of a ten-byte list hold one whole entry and half of the next. The count 5 comes
  // from the header, and just the whole entry is shown.
  Listing listCut = list(packet(header(3, 1, 0, 5), {9, 8, 7, 6, 5}).substr(0, 24 + 3));
  EXPECT_TRUE(has(listCut.text, "5: @9\n")) << listCut.text;
  EXPECT_TRUE(has(listCut.text, "^ its destination list runs past the end of the file\n"));
}

// A file with no bytes is neither damaged nor a short tail: the closing line is printed with
// zeros.
TEST(PacketListing, EmptyFile) {
  Listing l = list("");
  EXPECT_EQ(l.problems.worst(), kExitOk);
  EXPECT_TRUE(has(l.text, "P1.NET: 0 headers: 0 live (0 posts), 0 deleted, 0 invalid\n"));
}

// The backslash is escaped along with the unprintable bytes, so a printed \x01 cannot be mistaken
// for those four characters in the text itself.
TEST(PacketListing, NonPrintableSubTypeBytes) {
  Listing l = list(packet(header(26, 0, 7), {}, std::string("A\x01\xFF\\", 4)));
  EXPECT_TRUE(has(l.text, "A\\x01\\xFF\\x5C")) << l.text;
}

// Block headers take five bytes, so the second block starts at 16 + 5 + 20 = 41. Without the
// expand option the blocks are listed and the packets inside are not walked, so unrelated text can
// stand between the two halves of the packets.
TEST(ContainerListing, StoredAndImplodedBlocks) {
  std::string plain = packet(header(3, 1, 4)) + packet(header(26, 0, 8), {}, "TECHNIC");
  std::string file = container("0123456789", storedBlock(plain.substr(0, 20)) +
                                                 implodedBlock(fixture("text.ascii.small.imp")) +
                                                 storedBlock(plain.substr(20)));
  Listing l = list(file);
  EXPECT_EQ(l.problems.worst(), kExitOk) << l.text;
  EXPECT_TRUE(l.summary.compressed);
  EXPECT_EQ(l.summary.blocks, 3u);
  EXPECT_TRUE(has(l.text, "P1.NET: compressed packet file, " + std::to_string(file.size()) + " bytes\n"));
  EXPECT_TRUE(has(l.text, "container header: 6 bytes and 10 further bytes; blocks from offset 16\n"));
  EXPECT_TRUE(has(l.text, "     1          16  stored           20          20\n")) << l.text;
  std::string text = fixture("text.bin");
  std::string imp = fixture("text.ascii.small.imp");
  // The size column is nine wide, and its padding is worked out from the fixture, so a fixture of
  // another size needs no change here.
  EXPECT_TRUE(has(l.text, "     2          41  imploded  " + std::string(9 - std::to_string(imp.size()).size(), ' ') +
                              std::to_string(imp.size())))
      << l.text;
  EXPECT_TRUE(has(l.text, std::to_string(text.size()) + "\n")) << l.text;
}

// The split at byte 20 falls inside the first packet's 24-byte header, so the packets come out
// right just when the blocks are joined before the walk.
TEST(ContainerListing, ExpandListsThePacketsInside) {
  std::string plain = packet(header(3, 1, 4)) + packet(header(26, 0, 8), {}, "TECHNIC");
  std::string file = container("", storedBlock(plain.substr(0, 20)) + storedBlock(plain.substr(20)));
  PacketListOptions options;
  options.expand = true;
  Listing l = list(file, options);
  EXPECT_EQ(l.problems.worst(), kExitOk) << l.text;
  EXPECT_TRUE(has(l.text, "P1.NET (expanded): packet file, " + std::to_string(plain.size()) + " bytes\n")) << l.text;
  EXPECT_TRUE(has(l.text, "TECHNIC  @5\n")) << l.text;
  EXPECT_EQ(l.summary.posts, 2u);
}

// The cases go from the outside in: a header one byte short of six, 50 further bytes claimed where
// three follow, two bytes of a block header at 6 + 5 + 3 = 14, a block length beyond the file, and
// imploded data cut off inside a block whose length fits. In the fourth, the data starts at 19,
// and 19 + 4294967295 would wrap to 18 in 32 bits and seem to fit.
TEST(ContainerListing, DamagedContainers) {
  struct Case {
    std::string file;
    std::string reason;
  } cases[] = {
      {u16le(0xFFFE) + u16le(0xFFFE) + "\x01", "its container header is cut short"},
      {container("", "") .substr(0, 4) + u16le(50) + "abc", "its container header runs past the end of the file"},
      {container("", storedBlock("abc") + std::string("\x00\x01", 2)), "a block header at offset 14 is cut short"},
      {container("", storedBlock("abc") + std::string(1, '\0') + u32le(0xFFFFFFFF) + "xy"),
       "block 2 claims 4294967295 bytes, the file holds 2 after its header"},
      {container("", implodedBlock(fixture("text.ascii.small.imp").substr(0, 40))),
       "block 1: the imploded data is damaged"},
  };
  for (const auto& c : cases) {
    Listing l = list(c.file);
    EXPECT_EQ(l.problems.worst(), kExitDamaged) << c.reason;
    EXPECT_TRUE(l.summary.containerDamaged);
    EXPECT_TRUE(has(l.text, c.reason)) << l.text;
    EXPECT_TRUE(has(l.text, "the meter leaves this file as it is and does not walk it")) << l.text;
  }
}

// Three bytes hold one and a half of the two opening marks, too little to tell a container. They
// are treated as a packet file with a short tail, unlike the five-byte case above, which has both
// marks.
TEST(ContainerListing, ShortFilesAreNotContainers) {
  Listing l = list(u16le(0xFFFE) + u16le(0xFFFE).substr(0, 1));
  EXPECT_FALSE(l.summary.compressed);
  EXPECT_TRUE(l.summary.shortTail);
}

}  // namespace
}  // namespace tarvelin::viewer
