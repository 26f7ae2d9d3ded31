// show's side of the tables: damage and the three renderings. (The kind from
// the name: tests/stats/file_names_test.cc.)
#include "viewer/tables.h"

#include <gtest/gtest.h>

#include "viewer/viewer_fixture.h"

namespace tarvelin::viewer {
namespace {

using namespace testing;

// Each record set goes through a full round trip: the fixture encodes it with the meter's own
// codec, decodeTable reads the image back, and the text must equal what the meter's report
// function makes of the same records. No layout is spelled out here, so the test holds the two
// reports equal, whatever they look like.
TEST(Tables, ReportTextIsTheMetersReport) {
  std::vector<SubTrafficRecord> subs{{"1", 2, 12}, {"GENERAL", 1, 65535}, {"Z", 9, 0}};
  // One collector serves both decodes, so the second emptiness check covers the first table as
  // well.
  Problems p;
  Table t = decodeTable("SUBD0305.DAT", *tableNameKind("SUBD0305.DAT"), asBytes(subTable(subs)), p);
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(tableReportText(t), subTypeReport(subs));

  // The last row holds the largest system number and counts; its local and thru posts alone add up
  // to 8589934590, past 32 bits.
  std::vector<SystemTrafficRecord> systems{{1, 3, 1500, 2, 2048}, {300, 1, 1, 0, 0},
                                           {65535, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
  Table s = decodeTable("CONM0325.DAT", *tableNameKind("CONM0325.DAT"), asBytes(systemTable(systems)), p);
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(tableReportText(s), systemReport(systems));
}

TEST(Tables, PartialRecordIsDamageAndLeftOut) {
  std::vector<SubTrafficRecord> subs{{"1", 1, 1}, {"2", 2, 2}};
  std::vector<uint8_t> bytes = asBytes(subTable(subs));
  // Two records of 11 bytes make 22; three more give 25, which leaves a remainder of 3. The whole
  // records before it must survive.
  bytes.insert(bytes.end(), {1, 2, 3});
  Problems p;
  Table t = decodeTable("SUBD0101.DAT", *tableNameKind("SUBD0101.DAT"), bytes, p);
  EXPECT_EQ(t.subTypes, subs);
  EXPECT_EQ(t.trailingBytes(), 3u);
  EXPECT_EQ(p.worst(), kExitDamaged);
  // Asserted, not expected, since the next line indexes the first item.
  ASSERT_EQ(p.items().size(), 1u);
  EXPECT_NE(p.items()[0].message.find("3 bytes after the last whole record"), std::string::npos);
}

TEST(Tables, NoWholeRecordIsDamage) {
  // An empty file, a single byte, and one byte short of a record: an empty table counts as damage
  // too.
  for (size_t n : {0, 1, 17}) {
    Problems p;
    Table t = decodeTable("COND0101.DAT", *tableNameKind("COND0101.DAT"), std::vector<uint8_t>(n, 0x41), p);
    EXPECT_EQ(t.records(), 0u);
    EXPECT_EQ(p.worst(), kExitDamaged) << n;
    EXPECT_NE(p.items()[0].message.find("not one whole 18-byte record"), std::string::npos);
  }
}

TEST(Tables, DuplicateKeysAreDamage) {
  // System 4 is the only repeat, so one problem is expected for the key, with its count, and not
  // one for each row.
  std::vector<SystemTrafficRecord> systems{{4, 1, 1, 0, 0}, {4, 2, 2, 0, 0}, {5, 0, 0, 0, 0}};
  Problems p;
  decodeTable("COND0101.DAT", *tableNameKind("COND0101.DAT"), asBytes(systemTable(systems)), p);
  EXPECT_EQ(p.worst(), kExitDamaged);
  ASSERT_EQ(p.items().size(), 1u);
  EXPECT_NE(p.items()[0].message.find("system 4 occurs 2 times"), std::string::npos);
}

// Sub-type tables in and out of order: a name met again anywhere is named
// once with its count, in name order; names out of order but unique are no
// damage.
TEST(Tables, RepeatedSubTypesAreNamedInOrder) {
  struct Case {
    const char* name;
    std::vector<SubTrafficRecord> subs;
    std::vector<std::string> problems;
  };
  // The unsorted cases show that comparing neighbours is not enough. In the last one Z comes first
  // in the table, yet C is reported first.
  const std::vector<Case> cases{
      {"sorted, unique", {{"A", 1, 1}, {"AB", 1, 1}, {"B", 1, 1}}, {}},
      {"unsorted, unique", {{"B", 1, 1}, {"A", 1, 1}, {"AB", 1, 1}}, {}},
      {"repeat apart", {{"B", 1, 1}, {"A", 1, 1}, {"B", 1, 2}}, {"sub-type B occurs 2 times"}},
      {"two repeats", {{"Z", 1, 1}, {"Z", 1, 1}, {"C", 1, 1}, {"Z", 1, 1}, {"C", 1, 1}},
       {"sub-type C occurs 2 times", "sub-type Z occurs 3 times"}},
  };
  for (const Case& c : cases) {
    Problems p;
    decodeTable("SUBD0101.DAT", *tableNameKind("SUBD0101.DAT"), asBytes(subTable(c.subs)), p);
    ASSERT_EQ(p.items().size(), c.problems.size()) << c.name;
    for (size_t i = 0; i < c.problems.size(); ++i)
      EXPECT_NE(p.items()[i].message.find(c.problems[i]), std::string::npos) << c.name << ": " << p.items()[i].message;
  }
}

TEST(Tables, Csv) {
  // The names try a comma, quotes, a byte above ASCII and a control byte. The fields are name,
  // destination code and message count, while the CSV puts the count before the destination.
  std::vector<SubTrafficRecord> subs{{"A,B", 3, 7}, {"\"Q\"", 1, 1}, {std::string("\xE9t\x01", 3), 0, 2}};
  Problems p;
  Table t = decodeTable("SUBD0305.DAT", *tableNameKind("SUBD0305.DAT"), asBytes(subTable(subs)), p);
  EXPECT_EQ(tableCsv(t),
            "subtype,msgs,dest,dest_code\r\n"
            "\"A,B\",7,Both,3\r\n"
            "\"\"\"Q\"\"\",1,Local,1\r\n"
            "\xCE\x98t\x01,2,,0\r\n");  // 0xE9 is the Theta of code page 437
  // Kilobytes round up: 1500 bytes give 2, 2048 give exactly 2, and the total of 3548 gives 4.
  std::vector<SystemTrafficRecord> systems{{1, 3, 1500, 2, 2048}};
  Table s = decodeTable("COND0305.DAT", *tableNameKind("COND0305.DAT"), asBytes(systemTable(systems)), p);
  EXPECT_EQ(tableCsv(s),
            "system,local_posts,local_bytes,local_kbytes,thru_posts,thru_bytes,thru_kbytes,total_posts,"
            "total_bytes,total_kbytes\r\n"
            "1,3,1500,2,2,2048,2,5,3548,4\r\n");
}

TEST(Tables, Json) {
  std::vector<SubTrafficRecord> subs{{"G\"1", 2, 12}, {std::string("\x7F\xFF", 2), 4, 1}};
  Problems p;
  // The path given here appears unchanged under "file", while the kind comes from the bare name.
  Table t = decodeTable("dir/SUBD0305.DAT", *tableNameKind("SUBD0305.DAT"), asBytes(subTable(subs)), p);
  EXPECT_EQ(tableJson(t, "dir", "2025-03-05"),
            "{\"file\": \"dir/SUBD0305.DAT\", \"kind\": \"subtype\", \"scope\": \"daily\", \"bytes\": 22, "
            "\"trailing_bytes\": 0, \"schema_version\": 2, \"network\": \"dir\", \"period\": \"2025-03-05\", "
            "\"records\": [\n"
            "  {\"subtype\": \"G\\\"1\", \"msgs\": 12, \"dest\": \"Thru\", \"dest_code\": 2},\n"
            "  {\"subtype\": \"\\u007f\xC2\xA0\", \"msgs\": 1, \"dest\": \"\", \"dest_code\": 4}\n"
            "]}");
  // The totals are kept in 64 bits: two rows of the largest counts.
  std::vector<SystemTrafficRecord> systems{{1, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, {2, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0}};
  Table s = decodeTable("CONM0325.DAT", *tableNameKind("CONM0325.DAT"), asBytes(systemTable(systems)), p);
  std::string json = tableJson(s, "", "");
  EXPECT_NE(json.find("\"period\": null"), std::string::npos);
  // 4294967295 / 1024 is just under 4194304 and rounds up to it.
  EXPECT_NE(json.find("{\"system\": 1, \"local_posts\": 4294967295, \"local_bytes\": 4294967295, \"local_kbytes\": 4194304, "), std::string::npos) << json;
  // A 32-bit sum would have wrapped to 4294967294.
  EXPECT_NE(json.find("\"totals\": {\"local_posts\": 8589934590, \"local_bytes\": 8589934590, "
                      "\"local_kbytes\": 8388608,"),
            std::string::npos)
      << json;
  // No bytes at all is damage, but the table still renders, with an empty list and its totals.
  Table empty = decodeTable("CONM0325.DAT", *tableNameKind("CONM0325.DAT"), {}, p);
  EXPECT_NE(tableJson(empty, "", "").find("\"records\": [], \"totals\""), std::string::npos);
}

}  // namespace
}  // namespace tarvelin::viewer
