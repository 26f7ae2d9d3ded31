// The daily tables: loading on first use, recording, saving by the final
// clean-up and the sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/alloc.h"
#include "stats/daily_tables.h"
#include "stats/table.h"
#include "stats_host.h"
#include "support/daily_posts.h"

namespace tarvelin::testing {
namespace {

// Records posts into the two tables of a day, one keyed by sub-type name and one by system number,
// saves them and compares the day's files byte for byte. Most tests set the clock, put a day's
// file in place, record posts into h.daily and let endRun save. The clock has to be set before the
// first post, because that post fixes the day whose files are loaded and later written. Tests that
// need a save's result, a second save or another platform call saveSubTypeTable and
// saveSystemTable themselves. Expected files are built from subRec (name, destination, count) and
// sysRec (system, local posts and bytes, through posts and bytes).
TEST(DailyTables, NothingRecordedWritesNothing) {
  StatsHost h;
  h.os.set(1995, 3, 5);
  // One byte is not a whole record of either table, so a save that loaded these files and wrote
  // them back would change them.
  h.put("SUBD0305.DAT", "x");
  h.put("COND0305.DAT", "y");
  EXPECT_TRUE(h.saveTables());
  EXPECT_EQ(h.get("SUBD0305.DAT"), "x");
  EXPECT_EQ(h.get("COND0305.DAT"), "y");
  // The table is still not marked as present, so a save has nothing to write and leaves the day's
  // file alone.
  EXPECT_FALSE(h.daily.subTypes.present);
}

// Both posts land on one key: the count adds up while the destination is overwritten. Through (2)
// and then local (1) leave one record with destination 1 and count 2.
TEST(DailyTables, LatestPostDecidesDest) {
  StatsHost h;
  h.os.set(1995, 3, 5);
  recordSubTypePost(h.daily, h.os, h.network, "1", kDestThru);
  recordSubTypePost(h.daily, h.os, h.network, "1", kDestLocal);
  h.endRun();
  EXPECT_EQ(h.get("SUBD0305.DAT"), subRec("1", 1, 2));
  // The two tables are saved independently, so a run with sub-type posts alone creates no system
  // file.
  EXPECT_FALSE(h.has("COND0305.DAT"));
}

// The last argument picks the pair of fields a post is added to: the 100 bytes go to the local
// pair, the 200 to the through pair, both within the one record of system 5.
TEST(DailyTables, LocalAndThroughBytesOfOneSystem) {
  StatsHost h;
  h.os.set(1995, 3, 5);
  recordSystemPost(h.daily, h.os, h.network, 5, 100, false);
  recordSystemPost(h.daily, h.os, h.network, 5, 200, true);
  h.endRun();
  EXPECT_EQ(h.get("COND0305.DAT"), sysRec(5, 1, 100, 1, 200));
  EXPECT_FALSE(h.has("SUBD0305.DAT"));
}

TEST(DailyTables, RecordingAfterASaveFindsTheSortedRecords) {
  // A save sorts the tables; posts recorded after it still land on their
  // own keys, also those loaded from the day's file.
  StatsHost h;
  h.os.set(1995, 3, 5);
  h.put("SUBD0305.DAT", subRec("7", 1, 4));
  h.put("COND0305.DAT", sysRec(9, 1, 10, 0, 0));
  recordSubTypePost(h.daily, h.os, h.network, "3", kDestLocal);
  recordSubTypePost(h.daily, h.os, h.network, "12", kDestThru);
  recordSystemPost(h.daily, h.os, h.network, 300, 5, false);
  recordSystemPost(h.daily, h.os, h.network, 2, 7, true);
  // The tables stay in use after this save. The save at the end of the run must therefore write
  // the totals without adding what this one already put in the file: "3" ends at 2, not at 3.
  ASSERT_TRUE(saveSubTypeTable(h.daily, h.os, h.network));
  ASSERT_TRUE(saveSystemTable(h.daily, h.os, h.network));
  recordSubTypePost(h.daily, h.os, h.network, "3", kDestThru);
  recordSubTypePost(h.daily, h.os, h.network, "7", kDestThru);
  recordSystemPost(h.daily, h.os, h.network, 300, 5, true);
  recordSystemPost(h.daily, h.os, h.network, 9, 1, false);
  h.endRun();
  // Names sort as text, so "12" comes before "3". The loaded "7" goes from 4 to 5 and takes the
  // later destination, 2.
  EXPECT_EQ(h.get("SUBD0305.DAT"), subRec("12", 2, 1) + subRec("3", 2, 2) + subRec("7", 2, 5));
  // Systems sort as numbers, 2, 9, 300. System 9 was loaded with 1 post of 10 bytes and gets 1
  // more of 1 byte, which makes 2 and 11.
  EXPECT_EQ(h.get("COND0305.DAT"),
            sysRec(2, 0, 0, 1, 7) + sysRec(9, 2, 11, 0, 0) + sysRec(300, 1, 5, 1, 5));
}

// A count is 16 bits wide in the file, and 65535 plus one becomes 0. The record is still written,
// with its destination moved on to 2, so a count of zero does not mean that the key is dropped.
TEST(DailyTables, CountOf65535Wraps) {
  StatsHost h;
  h.os.set(1995, 3, 5);
  h.put("SUBD0305.DAT", subRec("X", 1, 65535));
  recordSubTypePost(h.daily, h.os, h.network, "X", kDestThru);
  h.endRun();
  EXPECT_EQ(h.get("SUBD0305.DAT"), subRec("X", 2, 0));
}

TEST(DailyTables, TwoRunsOfADayAccumulate) {
  StatsHost h;
  h.os.set(1995, 3, 5, 9);
  recordSubTypePost(h.daily, h.os, h.network, "0", kDestLocal);
  recordSystemPost(h.daily, h.os, h.network, 7, 1000, true);
  h.endRun();

  h.os.set(1995, 3, 5, 18);
  // A fresh set of tables plays the later run. It knows nothing of the first, so the earlier
  // counts can reach it by way of the day's files alone.
  DailyTables second;
  recordSubTypePost(second, h.os, h.network, "0", kDestThru);
  recordSubTypePost(second, h.os, h.network, "A", kDestLocal);
  recordSystemPost(second, h.os, h.network, 7, 24, true);
  recordSystemPost(second, h.os, h.network, 2, 10, false);
  EXPECT_TRUE(saveSubTypeTable(second, h.os, h.network));
  EXPECT_TRUE(saveSystemTable(second, h.os, h.network));
  // "0" has one post from each run and the destination of the later one. System 7 below sums 1000
  // and 24 bytes to 1024.
  EXPECT_EQ(h.get("SUBD0305.DAT"), subRec("0", 2, 2) + subRec("A", 1, 1));
  EXPECT_EQ(h.get("COND0305.DAT"), sysRec(2, 1, 10, 0, 0) + sysRec(7, 0, 0, 2, 1024));
}

// A later run of the day finds every loaded key, whatever the file's order,
// and folds repeated keys of a file it did not write into one record.
TEST(DailyTables, LaterRunFindsLoadedKeysInAnyOrder) {
  // Four images of the same counts: A 1, B 2, D 3. The second ends in three stray bytes, the third
  // breaks the order, and the last splits B into 1 and 1, so one expected result serves them all.
  const std::pair<const char*, std::string> files[] = {
      {"sorted", subRec("A", 1, 1) + subRec("B", 1, 2) + subRec("D", 2, 3)},
      {"sorted, a partial record after", subRec("A", 1, 1) + subRec("B", 1, 2) + subRec("D", 2, 3) + "xyz"},
      {"unsorted", subRec("D", 2, 3) + subRec("A", 1, 1) + subRec("B", 1, 2)},
      {"repeated key", subRec("A", 1, 1) + subRec("B", 2, 1) + subRec("D", 2, 3) + subRec("B", 1, 1)},
  };
  for (const auto& [what, image] : files) {
    StatsHost h;
    h.os.set(1995, 3, 5);
    h.put("SUBD0305.DAT", image);
    // The names cover the places a key can take: B and D are in the file, C falls between two
    // records, "0" lies before the first and Z after the last. C comes twice, so the second post
    // must find the key the first one added.
    for (const char* name : {"B", "C", "D", "0", "C", "Z"}) recordSubTypePost(h.daily, h.os, h.network, name, kDestThru);
    h.endRun();
    // B goes from 2 to 3 and D from 3 to 4, each now with destination 2, while A had no post and
    // keeps what the file held. The stray bytes are not written back.
    EXPECT_EQ(h.get("SUBD0305.DAT"), subRec("0", 2, 1) + subRec("A", 1, 1) + subRec("B", 2, 3) + subRec("C", 2, 2) +
                                         subRec("D", 2, 4) + subRec("Z", 2, 1))
        << what;
  }
}

// A later run keeps a day's file in the meter's order where it is and merges
// it at the save; should the file change in between, the save takes it as
// it then is.
TEST(DailyTables, DayFileChangedBeforeTheSave) {
  // The state of the file at the first post. Its C count of 2 must not survive in the result once
  // the file has been replaced.
  const std::string first = subRec("A", 1, 1) + subRec("C", 1, 2);
  const struct {
    const char* what;
    std::optional<std::string> then;  // none: removed
    std::string saved;
  } cases[] = {
      {"out of order", subRec("C", 1, 5) + subRec("A", 1, 1) + subRec("C", 1, 1),
       subRec("A", 1, 1) + subRec("B", 2, 1) + subRec("C", 2, 7)},
      {"cut short", subRec("A", 1, 1), subRec("A", 1, 1) + subRec("B", 2, 1) + subRec("C", 2, 1)},
      {"removed", std::nullopt, subRec("B", 2, 1) + subRec("C", 2, 1)},
  };
  for (const auto& c : cases) {
    StatsHost h;
    h.os.set(1995, 3, 5);
    h.put("SUBD0305.DAT", first);
    h.put("COND0305.DAT", sysRec(4, 1, 10, 0, 0) + sysRec(9, 1, 10, 0, 0));
    // The first post on each table is what makes it look at the day's file, so these have to come
    // before the file is changed below.
    recordSubTypePost(h.daily, h.os, h.network, "C", kDestThru);
    recordSubTypePost(h.daily, h.os, h.network, "B", kDestThru);
    recordSystemPost(h.daily, h.os, h.network, 4, 5, true);
    if (c.then) {
      h.put("SUBD0305.DAT", *c.then);
      // Both cases that keep a file get the system table in falling order, so its merge meets
      // disorder as well.
      h.put("COND0305.DAT", sysRec(9, 1, 10, 0, 0) + sysRec(4, 1, 10, 0, 0));
    } else {
      h.removeDir("SUBD0305.DAT");
      h.removeDir("COND0305.DAT");
    }
    // The save adds the run's own posts to the file as it now stands. For the first case C is 5 +
    // 1 from the new file plus 1 from the run, 7; keeping the 2 read earlier would give 9.
    h.endRun();
    EXPECT_EQ(h.get("SUBD0305.DAT"), c.saved) << c.what;
    // With the file gone, system 4 keeps just its through post of this run. System 9 had no post
    // in the run, so nothing of it remains.
    EXPECT_EQ(h.get("COND0305.DAT"), c.then ? sysRec(4, 1, 10, 1, 5) + sysRec(9, 1, 10, 0, 0) : sysRec(4, 0, 0, 1, 5))
        << c.what;
  }
}

// Counts the bytes read from one file, on a clock that stands still.
class ReadCounter : public ClockPlatform {
 public:
  explicit ReadCounter(std::string path) : path_(std::move(path)) {}
  std::unique_ptr<platform::File> open(const std::string& path, const platform::OpenFlags& flags,
                                       platform::OpenStatus* status) override {
    std::unique_ptr<platform::File> file = ClockPlatform::open(path, flags, status);
    // A failed open is passed on as null, with the status the base call set; wrapping it would
    // hide the failure from callers that test the pointer.
    if (!file || path != path_) return file;
    return std::make_unique<Counted>(std::move(file), bytesRead);
  }
  // The total is kept here and not in the handle, so it adds up over several opens of the path and
  // can be read after the files are closed.
  int64_t bytesRead = 0;

 private:
  // Forwards each call to the wrapped file and counts in read and readAt, the two that deliver
  // file content.
  class Counted : public platform::File {
   public:
    Counted(std::unique_ptr<platform::File> file, int64_t& read) : file_(std::move(file)), read_(read) {}
    int64_t read(void* buffer, size_t n) override { return counted(file_->read(buffer, n)); }
    int64_t write(const void* buffer, size_t n) override { return file_->write(buffer, n); }
    int64_t readAt(uint64_t offset, void* buffer, size_t n) override {
      return counted(file_->readAt(offset, buffer, n));
    }
    int64_t writeAt(uint64_t offset, const void* buffer, size_t n) override {
      return file_->writeAt(offset, buffer, n);
    }
    int64_t seek(int64_t offset, platform::Origin origin) override { return file_->seek(offset, origin); }
    int64_t tell() override { return file_->tell(); }
    int64_t size() override { return file_->size(); }
    int64_t openedSize() override { return file_->openedSize(); }
    bool isPlainFile() override { return file_->isPlainFile(); }
    bool truncate(uint64_t length) override { return file_->truncate(length); }
    bool sync() override { return file_->sync(); }
    bool close() override { return file_->close(); }

   private:
    // Zero or a negative result brought no bytes and is not added, so a read of 44 bytes followed
    // by one at the end of the file still totals 44. The result itself goes back unchanged.
    int64_t counted(int64_t got) {
      if (got > 0) read_ += got;
      return got;
    }
    std::unique_ptr<platform::File> file_;
    int64_t& read_;
  };
  std::string path_;
};

// A later run reads its day's file once, merging the run's counts into it
// at the save: records before, among, on and after the file's keys, and a
// name field with bytes after its end written as the record's codec writes
// it.
TEST(DailyTables, LaterRunReadsItsDayFileOnce) {
  StatsHost h;
  // The path is compared as a string, so it has to be spelled as the tables spell it: the
  // directory followed directly by the name.
  ReadCounter os(h.network.directory + "SUBD0305.DAT");
  os.set(1995, 3, 5);
  // The explicit length of 8 is needed because the literal holds a zero byte and would otherwise
  // end after "A". With the destination byte and the two-byte count this makes a full record of 11
  // bytes.
  const std::string loose = std::string("A\0xy\0\0\0\0", 8) + '\1' + u16le(1);
  const std::string file = loose + subRec("C", 1, 2) + subRec("E", 1, 3) + subRec("G", 1, 4);
  h.put("SUBD0305.DAT", file);
  for (const char* name : {"0", "D", "C", "H", "D"}) recordSubTypePost(h.daily, os, h.network, name, kDestThru);
  // Saved through os instead of endRun, so that reads made by the save itself are counted too.
  EXPECT_TRUE(saveSubTypeTable(h.daily, os, h.network));
  // Four records of 11 bytes are 44. Loading the file at the first post and reading it again at
  // the save would give 88.
  EXPECT_EQ(os.bytesRead, static_cast<int64_t>(file.size()));
  // The name of A comes out padded with zeros, the stray "xy" gone, although the run had no post
  // for it. C, with 2 in the file and 1 from the run, gives 3.
  EXPECT_EQ(h.get("SUBD0305.DAT"), subRec("0", 2, 1) + subRec("A", 1, 1) + subRec("C", 2, 3) + subRec("D", 2, 2) +
                                       subRec("E", 1, 3) + subRec("G", 1, 4) + subRec("H", 2, 1));
}

// 25 bytes are two records of 11 and a rest of 3. The rest is dropped, and the save writes three
// whole records in key order.
TEST(DailyTables, FileOf25BytesLoadsTwoRecords) {
  StatsHost h;
  h.os.set(1995, 3, 5);
  h.put("SUBD0305.DAT", subRec("B", 1, 4) + subRec("A", 2, 9) + "xyz");
  recordSubTypePost(h.daily, h.os, h.network, "C", kDestLocal);
  h.endRun();
  EXPECT_EQ(h.get("SUBD0305.DAT"), subRec("A", 2, 9) + subRec("B", 1, 4) + subRec("C", 1, 1));
}

// Names compare byte by byte, so "10" precedes "2", while systems compare as unsigned numbers,
// which puts 65535 last and not before 1 as a negative value would be.
TEST(DailyTables, SavesSortAscending) {
  StatsHost h;
  h.os.set(1995, 3, 5);
  for (const char* name : {"ABC", "2", "10"}) recordSubTypePost(h.daily, h.os, h.network, name, kDestLocal);
  for (uint16_t system : {65535, 1, 300}) recordSystemPost(h.daily, h.os, h.network, system, 1, false);
  h.endRun();
  EXPECT_EQ(h.get("SUBD0305.DAT"), subRec("10", 1, 1) + subRec("2", 1, 1) + subRec("ABC", 1, 1));
  EXPECT_EQ(h.get("COND0305.DAT"),
            sysRec(1, 1, 1, 0, 0) + sysRec(300, 1, 1, 0, 0) + sysRec(65535, 1, 1, 0, 0));
  // The two tables are the whole content of the directory, so no temporary file is left behind by
  // a save.
  EXPECT_EQ(h.files(), (std::vector<std::string>{"COND0305.DAT", "SUBD0305.DAT"}));
}

// The byte E9 is 233 unsigned and belongs after "~", which is 126. Compared as signed characters
// it would be -23 and come first.
TEST(DailyTables, SortOrdersNamesAsUnsignedBytes) {
  Table<SubType> subs(std::vector<SubTrafficRecord>{{"~", 1, 1}, {"b", 1, 1}, {"\xE9", 1, 1}, {"a", 1, 1}, {"0", 1, 1}});
  subs.sort();
  std::vector<std::string> names;
  for (const auto& r : subs.records()) names.push_back(std::string(r.name.text()));
  EXPECT_EQ(names, (std::vector<std::string>{"0", "a", "b", "~", "\xE9"}));
}

// A table is mostly a sorted run with keys added after it; the run and the
// tail are merged. Every shape gives the order a full sort gives, and a
// table sorted still sums by key.
TEST(DailyTables, SortedRunAndTailComeOutAsAFullSort) {
  const std::pair<const char*, std::vector<uint16_t>> shapes[] = {
      {"sorted", {1, 2, 3, 4}},
      {"tail below the run", {5, 6, 7, 1, 2}},
      {"tail interleaved", {2, 4, 6, 8, 7, 1, 5, 3, 9}},
      {"tail above the run", {1, 2, 9, 8}},
      {"no run", {9, 1}},
      {"one", {3}},
  };
  for (const auto& [what, keys] : shapes) {
    std::vector<SystemTrafficRecord> systems;
    std::vector<SubTrafficRecord> subs;
    for (uint16_t k : keys) {
      // The key is repeated in a counter field, here and for the sub-types, so a key that parts
      // from its record while sorting shows up in the comparison.
      systems.push_back({k, k, 0, 0, 0});
      subs.push_back({std::string(1, static_cast<char>('a' + k)), 1, k});
    }
    // No shape holds a key twice, so there is one right order and it does not matter that
    // std::sort is not stable.
    auto wantSystems = systems;
    std::sort(wantSystems.begin(), wantSystems.end(), [](auto& a, auto& b) { return a.system < b.system; });
    auto wantSubs = subs;
    std::sort(wantSubs.begin(), wantSubs.end(), [](auto& a, auto& b) { return a.name.text() < b.name.text(); });
    Table<System> systemTable(systems);
    Table<SubType> subTable(subs);
    systemTable.sort();
    subTable.sort();
    EXPECT_EQ(systemTable.records(), wantSystems) << what;
    EXPECT_EQ(subTable.records(), wantSubs) << what;
    // Adds to a key whose record may have moved: in the shape 9, 1 the key 9 goes from first place
    // to last. If the lookup still used the old positions, a second record would appear and the
    // size would grow.
    subTable.add({std::string(1, static_cast<char>('a' + keys[0])), 2, 1});
    EXPECT_EQ(subTable.size(), keys.size()) << what;
  }
}

TEST(DailyTables, EveryRecordOfALargeFileIsKept) {
  StatsHost h;
  h.os.set(1995, 3, 5);
  std::string file;
  // Counting up from 1000000 keeps every name at seven digits, so number order and text order
  // agree and the file starts out sorted.
  for (int i = 0; i < 3001; ++i) file += subRec(std::to_string(1000000 + i), 1, 1);
  h.put("SUBD0305.DAT", file);
  recordSubTypePost(h.daily, h.os, h.network, "ZZZ", kDestThru);
  h.endRun();
  EXPECT_EQ(h.get("SUBD0305.DAT"), file + subRec("ZZZ", 2, 1));  // already in order
}

// One record is loaded and four new keys are added in falling order, all below it. The table has
// to grow without losing the loaded record, and the save has to turn the order round.
TEST(DailyTables, SystemTableGrowsBeyondItsFirstRoom) {
  StatsHost h;
  h.os.set(1995, 3, 5);
  h.put("COND0305.DAT", sysRec(10, 1, 1, 0, 0));
  for (uint16_t system : {4, 3, 2, 1}) recordSystemPost(h.daily, h.os, h.network, system, 5, true);
  h.endRun();
  EXPECT_EQ(h.get("COND0305.DAT"), sysRec(1, 0, 0, 1, 5) + sysRec(2, 0, 0, 1, 5) +
                                       sysRec(3, 0, 0, 1, 5) + sysRec(4, 0, 0, 1, 5) +
                                       sysRec(10, 1, 1, 0, 0));
}

TEST(DailyTables, RunOverMidnightWritesTheFirstDaysFiles) {
  StatsHost h;
  h.os.set(1995, 3, 14, 23, 59, 59);
  // Loaded by a sub-type post made after midnight: the system post before it has already fixed the
  // day for both tables, so 5 becomes 6 in this file.
  h.put("SUBD0314.DAT", subRec("1", 1, 5));
  recordSystemPost(h.daily, h.os, h.network, 3, 10, false);
  h.os.set(1995, 3, 15, 0, 0, 5);
  recordSubTypePost(h.daily, h.os, h.network, "1", kDestLocal);  // first used after midnight, still the 14th's table
  recordSystemPost(h.daily, h.os, h.network, 3, 10, false);
  h.endRun();
  EXPECT_EQ(h.get("SUBD0314.DAT"), subRec("1", 1, 6));
  EXPECT_EQ(h.get("COND0314.DAT"), sysRec(3, 2, 20, 0, 0));
  // No file named for the 15th may appear, although the last posts and the save happen on that
  // day.
  EXPECT_EQ(h.files(), (std::vector<std::string>{"COND0314.DAT", "SUBD0314.DAT"}));
}

TEST(DailyTables, UnwritableFileKeepsTheOldOne) {
  StatsHost h;
  h.os.set(1995, 3, 5);
  h.put("SUBD0305.DAT", subRec("1", 1, 5));
  // A directory under the temporary file's name keeps that file from being created. The save then
  // reports failure with the day's file as it was.
  h.makeDir("SUBD0305.DA$");
  recordSubTypePost(h.daily, h.os, h.network, "2", kDestLocal);
  EXPECT_FALSE(saveSubTypeTable(h.daily, h.os, h.network));
  EXPECT_EQ(h.get("SUBD0305.DAT"), subRec("1", 1, 5));
}

TEST(DailyTables, SaveWithoutMemoryKeepsTheOldFileAndDoesNotThrow) {
  // releaseAll also runs after exhausted memory; its saves must not throw.
  StatsHost h;
  h.os.set(1995, 3, 5);
  h.put("COND0305.DAT", sysRec(1, 1, 1, 0, 0));
  recordSystemPost(h.daily, h.os, h.network, 2, 1, false);
  // Moves the refused allocation one further each time, so that the save is interrupted at a
  // different point. The same tables are used throughout and must come out of each failure with
  // their counts intact.
  for (long n = 1; n <= 8; ++n) {
    alloc::refuseNth(n);
    bool saved = true;
    EXPECT_NO_THROW(saved = saveSystemTable(h.daily, h.os, h.network));
    // Lifted before the file is read back, because h.get builds a string and could otherwise meet
    // the refusal itself.
    alloc::refuseNth(0);
    std::string content = h.get("COND0305.DAT");
    if (!saved) {
      EXPECT_EQ(content, sysRec(1, 1, 1, 0, 0)) << n;
    }
  }
  EXPECT_TRUE(saveSystemTable(h.daily, h.os, h.network));
  // System 2 still has one post, however many of the saves above succeeded: a repeated save must
  // not add the run's counts a second time.
  EXPECT_EQ(h.get("COND0305.DAT"), sysRec(1, 1, 1, 0, 0) + sysRec(2, 1, 1, 0, 0));
}

// A file found out of order only at the save is folded in then; should
// memory run out on the way, neither the file nor the run's counts are lost.
TEST(DailyTables, FoldAtTheSaveWithoutMemoryLosesNothing) {
  StatsHost h;
  h.os.set(1995, 3, 5);
  h.put("SUBD0305.DAT", subRec("A", 1, 1) + subRec("C", 1, 2));
  h.put("COND0305.DAT", sysRec(4, 1, 10, 0, 0));
  recordSubTypePost(h.daily, h.os, h.network, "C", kDestThru);
  recordSystemPost(h.daily, h.os, h.network, 4, 5, true);
  const std::string subs = subRec("C", 1, 5) + subRec("A", 1, 1);
  const std::string systems = sysRec(9, 1, 10, 0, 0) + sysRec(4, 1, 10, 0, 0);
  // Replaces the ordered files after they were first looked at, so the disorder comes to light
  // during the save and the folding has to allocate there.
  h.put("SUBD0305.DAT", subs);
  h.put("COND0305.DAT", systems);
  // The loop ends at the first n with which both saves succeed; 400 is merely an upper bound.
  for (long n = 1; n <= 400; ++n) {
    alloc::refuseNth(n);
    bool savedSubs = true, savedSystems = true;
    EXPECT_NO_THROW(savedSubs = saveSubTypeTable(h.daily, h.os, h.network));
    // Set again because each save needs its own count of allocations; what the first one used up
    // would shift the point of refusal in the second.
    alloc::refuseNth(n);
    EXPECT_NO_THROW(savedSystems = saveSystemTable(h.daily, h.os, h.network));
    alloc::refuseNth(0);
    // A save that reports failure must leave the file exactly as it was put, still out of order,
    // and not a half-folded one.
    if (!savedSubs) {
      EXPECT_EQ(h.get("SUBD0305.DAT"), subs) << n;
    }
    if (!savedSystems) {
      EXPECT_EQ(h.get("COND0305.DAT"), systems) << n;
    }
    if (savedSubs && savedSystems) break;
  }
  EXPECT_TRUE(saveSubTypeTable(h.daily, h.os, h.network));
  EXPECT_TRUE(saveSystemTable(h.daily, h.os, h.network));
  // C is 5 from the replaced file plus 1 from the run. One table may have been saved several times
  // while the other still failed, and that must not raise it to 7.
  EXPECT_EQ(h.get("SUBD0305.DAT"), subRec("A", 1, 1) + subRec("C", 2, 6));
  EXPECT_EQ(h.get("COND0305.DAT"), sysRec(4, 1, 10, 1, 5) + sysRec(9, 1, 10, 0, 0));
}

// The name is cut before the key is looked up, so both posts meet in the one record "ABCDEFG" with
// count 2 and do not leave two records that look alike in the file.
TEST(DailyTables, LongSubTypeNameIsCutToSeven) {
  StatsHost h;
  h.os.set(1995, 3, 5);
  recordSubTypePost(h.daily, h.os, h.network, "ABCDEFGHIJ", kDestLocal);
  recordSubTypePost(h.daily, h.os, h.network, "ABCDEFG", kDestLocal);
  h.endRun();
  EXPECT_EQ(h.get("SUBD0305.DAT"), subRec("ABCDEFG", 1, 2));
}

}  // namespace
}  // namespace tarvelin::testing
