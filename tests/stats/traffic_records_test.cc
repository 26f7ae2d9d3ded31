// Record codecs of the statistics files and the replacing write.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/sub_type_name.h"
#include "stats/table.h"
#include "stats/traffic_records.h"
#include "stats_host.h"
#include "support/table_images.h"
#include "support/table_model.h"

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

TEST(TrafficRecords, SubTypeRecordWritesItsNameZeroPadded) {
  // Whatever follows the terminator (or an eighth byte) is gone when the
  // record is written back; a non-ASCII byte and an empty name stay as they are.
  const std::pair<std::string, std::string> images[] = {
      {std::string("ABC\0\0\0\0\0\x02\x34\x12", 11), std::string("ABC\0\0\0\0\0\x02\x34\x12", 11)},
      {std::string("AB\0XYZ\0\0\x01\x05\x00", 11), std::string("AB\0\0\0\0\0\0\x01\x05\x00", 11)},
      {std::string("ABCDEFGH\x01\x05\x00", 11), std::string("ABCDEFG\0\x01\x05\x00", 11)},
      {std::string("\xE4\xFF\x01Z\0\0\0\0\x03\xFF\xFF", 11), std::string("\xE4\xFF\x01Z\0\0\0\0\x03\xFF\xFF", 11)},
      {std::string("\0QQQQQQQ\x01\x00\x01", 11), std::string("\0\0\0\0\0\0\0\0\x01\x00\x01", 11)}};
  for (const auto& [image, written] : images) {
    auto records = decodeSubTraffic(bytesOf(image));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(textOf(encodeSubTraffic(records)), written) << image;
  }
}

TEST(TrafficRecords, NamesOrderAsTheTexts) {
  // Byte order as unsigned characters, a text before the longer ones it
  // begins: the order a table's file is sorted in.
  const std::vector<std::string> sorted = {"", "1", "10", "100", "2", "A", "AB", "ABC", "ABCDEFG", "B",
                                           "a", "\x7F", "\x80", "\xE4", "\xFF", "\xFF\xFF"};
  for (size_t i = 0; i < sorted.size(); ++i) {
    const SubTypeName name(sorted[i]);
    EXPECT_EQ(name.text(), sorted[i]);
    for (size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(name < SubTypeName(sorted[j]), i < j) << sorted[i] << " / " << sorted[j];
      EXPECT_EQ(name == SubTypeName(sorted[j]), i == j) << sorted[i] << " / " << sorted[j];
    }
  }
  // A text is cut at 7 bytes and at a zero byte.
  EXPECT_EQ(SubTypeName("ABCDEFGHI").text(), "ABCDEFG");
  EXPECT_EQ(SubTypeName(std::string("AB\0C", 4)).text(), "AB");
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
  Table<SubType> subs;
  subs.add({"7", kDestLocal, 65535});
  subs.add({"7", kDestThru, 2});
  subs.add({"8", kDestLocal, 1});
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs.records()[0], (SubTrafficRecord{"7", kDestThru, 1}));

  Table<System> systems;
  systems.add({5, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0});
  systems.add({5, 2, 3, 4, 5});
  ASSERT_EQ(systems.size(), 1u);
  EXPECT_EQ(systems.records()[0], (SystemTrafficRecord{5, 1, 2, 4, 5}));
}

// Summing through the index gives the table that the linear model gives:
// same records, same order, repeats summed into the first (also of a table
// read with repeated keys), the latest dest, wrapping counts; enough keys
// that the index grows several times, and the same once it is cleared.
TEST(TrafficRecords, AddIsTheLinearSum) {
  std::vector<SubTrafficRecord> subBase{{"7", kDestLocal, 65535}, {"AB", kDestThru, 4}, {"7", kDestThru, 1}};
  std::vector<SubTrafficRecord> subAdds;
  for (uint32_t i = 0; i < 3000; ++i)
    subAdds.push_back({std::to_string(i * 7919 % 1200) + (i % 5 == 0 ? "ABCDEFG" : ""),
                       static_cast<uint8_t>(1 + i % 3), static_cast<uint16_t>(i * 40503)});
  subAdds.push_back({"7", kDestBoth, 2});
  std::vector<SystemTrafficRecord> sysBase{{5, 0xFFFFFFFF, 1, 2, 3}, {9, 1, 1, 1, 1}, {5, 1, 0, 0, 0}};
  std::vector<SystemTrafficRecord> sysAdds;
  for (uint32_t i = 0; i < 3000; ++i)
    sysAdds.push_back({static_cast<uint16_t>(i * 7919 % 70000), i, 0xFFFFFFF0u + i, 7, i * 3});
  for (int round = 0; round < 2; ++round) {
    std::vector<SubTrafficRecord> subModel;
    for (const auto& r : subAdds) addByLinearSearch(subModel, r);
    Table<SubType> subs;
    subs.add(subAdds);
    EXPECT_EQ(subs.records(), subModel);
    subs.clear();
    subModel.clear();
    for (const auto& r : subAdds) addByLinearSearch(subModel, r);
    subs.add(subAdds);
    EXPECT_EQ(subs.records(), subModel);
    // The table's own records once more, in its order: each found next to
    // the one before.
    const std::vector<SubTrafficRecord> again = subs.records();
    for (const auto& r : again) addByLinearSearch(subModel, r);
    subs.add(again);
    EXPECT_EQ(subs.records(), subModel);

    // Added into a table read as it was, repeats and all: the model folds
    // into the first record of each key.
    std::vector<SubTrafficRecord> readModel = subBase;
    for (const auto& r : subAdds) addByLinearSearch(readModel, r);
    Table<SubType> read(subBase);
    read.add(subAdds);
    EXPECT_EQ(read.records(), readModel);

    std::vector<SystemTrafficRecord> sysModel = sysBase;
    for (const auto& r : sysAdds) addByLinearSearch(sysModel, r);
    Table<System> systems(sysBase);
    systems.add(sysAdds);
    EXPECT_EQ(systems.records(), sysModel);
    std::reverse(subAdds.begin(), subAdds.end());
    std::reverse(sysAdds.begin(), sysAdds.end());
  }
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
  EXPECT_FALSE(Table<SubType>::load(h.os, h.dir() + "SUBD0101.DAT").has_value());
  EXPECT_EQ(Table<SubType>::order(h.os, h.dir() + "SUBD0101.DAT"), FileResult::Missing);
  h.put("SUBD0101.DAT", "");
  ASSERT_TRUE(Table<SubType>::load(h.os, h.dir() + "SUBD0101.DAT").has_value());
  EXPECT_EQ(Table<SubType>::order(h.os, h.dir() + "SUBD0101.DAT"), FileResult::Done);
  h.put("SUBD0101.DAT", subRec("B", 1, 1) + subRec("A", 1, 1));
  EXPECT_EQ(Table<SubType>::order(h.os, h.dir() + "SUBD0101.DAT"), FileResult::NotInOrder);
}

}  // namespace
}  // namespace tarvelin::testing
