// Record codecs of the statistics files and the replacing write.
#include <gtest/gtest.h>

#include "common/short_key.h"
#include "stats/traffic_records.h"
#include "stats_host.h"
#include "support/table_images.h"

namespace tarvelin::testing {
namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }
std::string textOf(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

TEST(TrafficRecords, SubTypeRecordLayout) {
  SubTrafficRecord r{"ABC", kDestThru, 0x1234};
  EXPECT_EQ(textOf(encodeSubTraffic(std::vector{r})),
            std::string("ABC\0\0\0\0\0\x02\x34\x12", 11));
  auto back = decodeSubTraffic(bytesOf(std::string("ABC\0\0\0\0\0\x02\x34\x12", 11)));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], r);
}

TEST(TrafficRecords, SubTypeNameEndsAtItsTerminatorAndAtSevenCharacters) {
  // Bytes after the terminator carry no meaning; a name never runs past 7.
  auto a = decodeSubTraffic(bytesOf(std::string("AB\0XYZ\0\0\x01\x05\x00", 11)));
  auto b = decodeSubTraffic(bytesOf(std::string("ABCDEFGH\x01\x05\x00", 11)));
  EXPECT_EQ(a.at(0).name, "AB");
  EXPECT_EQ(b.at(0).name, "ABCDEFG");
  EXPECT_EQ(textOf(encodeSubTraffic(a)), std::string("AB\0\0\0\0\0\0\x01\x05\x00", 11));
}

TEST(TrafficRecords, PackedSubTypeRecordReadsAndWritesAsTheTextRecord) {
  // The packed form decodes every image as the text form does (bytes after
  // the terminator, an eighth byte, a non-ASCII byte, an empty name) and
  // writes the same bytes.
  const std::string images[] = {
      std::string("ABC\0\0\0\0\0\x02\x34\x12", 11), std::string("AB\0XYZ\0\0\x01\x05\x00", 11),
      std::string("ABCDEFGH\x01\x05\x00", 11),      std::string("\xE4\xFF\x01Z\0\0\0\0\x03\xFF\xFF", 11),
      std::string("\0QQQQQQQ\x01\x00\x01", 11)};
  for (const std::string& image : images) {
    auto text = decodeSubTraffic(bytesOf(image));
    ASSERT_EQ(text.size(), 1u);
    PackedSubTraffic packed = PackedSubTraffic::decode(bytesOf(image));
    EXPECT_EQ(packed.dest, text[0].dest);
    EXPECT_EQ(packed.count, text[0].count);
    std::vector<uint8_t> written(PackedSubTraffic::kSize);
    packed.encode(written);
    EXPECT_EQ(textOf(written), textOf(encodeSubTraffic(text))) << image;
  }
}

TEST(TrafficRecords, PackedNamesOrderAsTheTexts) {
  // Byte order as unsigned characters, a text before the longer ones it
  // begins: the order a table's file is sorted in.
  const std::vector<std::string> sorted = {"", "1", "10", "100", "2", "A", "AB", "ABC", "ABCDEFG", "B",
                                           "a", "\x7F", "\x80", "\xE4", "\xFF", "\xFF\xFF"};
  for (size_t i = 0; i < sorted.size(); ++i) {
    char text[kShortKeyMax];
    uint64_t key = orderedTextKey(sorted[i]);
    EXPECT_EQ(std::string(text, textOfOrderedKey(key, text)), sorted[i]);
    for (size_t j = 0; j < sorted.size(); ++j)
      EXPECT_EQ(key < orderedTextKey(sorted[j]), i < j) << sorted[i] << " / " << sorted[j];
  }
}

TEST(TrafficRecords, SystemRecordLayout) {
  SystemTrafficRecord r{0xFFFE, 1, 0x01020304, 0xA0B0C0D0, 7};
  std::string image = sysRec(0xFFFE, 1, 0x01020304, 0xA0B0C0D0, 7);
  ASSERT_EQ(image.size(), 18u);
  EXPECT_EQ(textOf(encodeSystemTraffic(std::vector{r})), image);
  auto back = decodeSystemTraffic(bytesOf(image));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], r);
}

TEST(TrafficRecords, TrailingPartialRecordIsIgnored) {
  EXPECT_EQ(decodeSubTraffic(bytesOf(std::string(25, 'A'))).size(), 2u);
  EXPECT_EQ(decodeSubTraffic(bytesOf(std::string(10, 'A'))).size(), 0u);
  EXPECT_EQ(decodeSystemTraffic(bytesOf(std::string(17, '\0'))).size(), 0u);
  EXPECT_EQ(decodeSystemTraffic(bytesOf(std::string(36, '\0'))).size(), 2u);
}

TEST(TrafficRecords, AddKeepsKeysUniqueAndWraps) {
  std::vector<SubTrafficRecord> subs;
  addSubTraffic(subs, {"7", kDestLocal, 65535});
  addSubTraffic(subs, {"7", kDestThru, 2});
  addSubTraffic(subs, {"8", kDestLocal, 1});
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0], (SubTrafficRecord{"7", kDestThru, 1}));

  std::vector<SystemTrafficRecord> systems;
  for (const SystemTrafficRecord& add : {SystemTrafficRecord{5, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
                                         SystemTrafficRecord{5, 2, 3, 4, 5}})
    addAllSystemTraffic(systems, std::span(&add, 1));
  ASSERT_EQ(systems.size(), 1u);
  EXPECT_EQ(systems[0], (SystemTrafficRecord{5, 1, 2, 4, 5}));
}

// Folding a whole table in through the index gives the table that adding its
// records one by one gives: same records, same order, duplicates summed into
// the first, the latest dest, wrapping counts; names that differ only past a
// zero byte or in length stay apart.
TEST(TrafficRecords, AddAllIsAddOneByOne) {
  std::vector<SubTrafficRecord> base{{"7", kDestLocal, 65535}, {"AB", kDestThru, 4}};
  std::vector<SubTrafficRecord> adds{{"7", kDestThru, 2},        {"NEW", kDestLocal, 1},
                                     {"AB", kDestLocal, 1},      {"NEW", kDestThru, 65535},
                                     {std::string("A\0", 2), kDestLocal, 1}, {"A", kDestLocal, 1},
                                     {"ABCDEFG", kDestBoth, 3}};
  std::vector<SubTrafficRecord> oneByOne = base;
  for (const auto& r : adds) addSubTraffic(oneByOne, r);
  std::vector<SubTrafficRecord> folded = base;
  addAllSubTraffic(folded, adds);
  EXPECT_EQ(folded, oneByOne);
  ASSERT_EQ(folded.size(), 6u);
  EXPECT_EQ(folded[0], (SubTrafficRecord{"7", kDestThru, 1}));
  EXPECT_EQ(folded[2], (SubTrafficRecord{"NEW", kDestThru, 0}));

  std::vector<SystemTrafficRecord> sysBase{{5, 0xFFFFFFFF, 1, 2, 3}, {9, 1, 1, 1, 1}};
  std::vector<SystemTrafficRecord> sysAdds{{9, 1, 2, 3, 4}, {65535, 1, 0, 0, 0}, {5, 2, 0, 0, 0}, {0, 0, 0, 7, 7}};
  std::vector<SystemTrafficRecord> sysOneByOne = sysBase;
  for (const auto& r : sysAdds) addSystemTraffic(sysOneByOne, r);
  std::vector<SystemTrafficRecord> sysFolded = sysBase;
  addAllSystemTraffic(sysFolded, sysAdds);
  EXPECT_EQ(sysFolded, sysOneByOne);
  ASSERT_EQ(sysFolded.size(), 4u);
  EXPECT_EQ(sysFolded[0], (SystemTrafficRecord{5, 1, 1, 2, 3}));
}

TEST(TrafficRecords, ReplaceWritesWholeFileAndLeavesNoTemporary) {
  StatsHost h;
  h.put("SUBD0305.DAT", "old content that is longer");
  EXPECT_TRUE(replaceOwnFile(h.os, h.dir() + "SUBD0305.DAT", bytesOf("new")));
  EXPECT_EQ(h.get("SUBD0305.DAT"), "new");
  EXPECT_EQ(h.files(), std::vector<std::string>{"SUBD0305.DAT"});
}

TEST(TrafficRecords, ReplaceThatCannotWriteLeavesOldFile) {
  StatsHost h;
  h.put("SUBD0305.DAT", "old");
  h.makeDir("SUBD0305.DA$");  // the temporary file cannot be created
  EXPECT_FALSE(replaceOwnFile(h.os, h.dir() + "SUBD0305.DAT", bytesOf("new")));
  EXPECT_EQ(h.get("SUBD0305.DAT"), "old");
}

TEST(TrafficRecords, ReplaceMatchesExistingNameWithoutCase) {
  StatsHost h;
  h.put("subd0305.dat", "old");
  EXPECT_TRUE(replaceOwnFile(h.os, h.dir() + "SUBD0305.DAT", bytesOf("new")));
  EXPECT_EQ(h.files(), std::vector<std::string>{"subd0305.dat"});
  EXPECT_EQ(h.get("subd0305.dat"), "new");
}

TEST(TrafficRecords, LoadOfMissingFileIsNone) {
  StatsHost h;
  EXPECT_FALSE(loadSubTrafficFile(h.os, h.dir() + "SUBD0101.DAT").has_value());
  h.put("SUBD0101.DAT", "");
  ASSERT_TRUE(loadSubTrafficFile(h.os, h.dir() + "SUBD0101.DAT").has_value());
}

}  // namespace
}  // namespace tarvelin::testing
