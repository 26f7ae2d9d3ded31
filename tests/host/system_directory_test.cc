// The system directory, the hosted index and the call-out count.
#include "host/system_directory.h"

#include "host/host_fixture.h"
#include "host/sub_boards.h"
#include "support/system_lookup.h"

namespace tarvelin::testing {
namespace {

class SystemDirectoryTest : public HostDataTest {
 protected:
  // Records are joined without separators, so a record's index is its place in the vector. The
  // tail puts bytes after the last whole record, such as a partial one.
  void writeDirectory(const std::vector<std::string>& records, const std::string& tail = "") {
    std::string file;
    for (const auto& r : records) file += r;
    host.write("NET/BBSDATA.NET", file + tail);
  }
};

// System 12 stands at indexes 1, 2 and 3. Index 1 has next hop 0xFFFF, which counts as no route,
// so it is passed over; index 2 answers and index 3 is never reached.
TEST_F(SystemDirectoryTest, FirstRoutedRecordOfASystem) {
  writeDirectory({systemRecord(7, 7, 1), systemRecord(12, 0xFFFF, 1), systemRecord(12, 7, 2, 'x'),
                  systemRecord(12, 9, 3), systemRecord(30, 0xFFFF, 1)},
                 std::string(67, 'p'));
  EXPECT_EQ(systemIndex(data.directory, os, console, network, 12), 2);
  const SystemRecord* r = findSystem(data.directory, os, console, network, 12);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->systemNumber, 12);
  EXPECT_EQ(r->nextHop, 7);
  EXPECT_EQ(r->hopCount, 2);
  EXPECT_EQ(data.directory.recordBytes(2)[2], 'x');  // the bytes not read are carried
  EXPECT_EQ(systemIndex(data.directory, os, console, network, 7), 0);
  EXPECT_EQ(findSystem(data.directory, os, console, network, 30), nullptr);  // its only record has no route
  EXPECT_EQ(systemIndex(data.directory, os, console, network, 31), -1);
  EXPECT_TRUE(isKnownSystem(data.directory, os, console, network, 12));
  EXPECT_FALSE(isKnownSystem(data.directory, os, console, network, 30));
  EXPECT_EQ(data.directory.records.size(), 5u);  // the partial record is ignored
}

// The route word answers, for every system number, what the first routed
// record says: none, a neighbour (hop count 1, even with another next hop),
// or a next hop; a first record without a route leaves a later one to answer.
TEST_F(SystemDirectoryTest, RouteWordOfEveryNumberIsItsFirstRoutedRecord) {
  writeDirectory({systemRecord(7, 7, 1), systemRecord(12, 0xFFFF, 1), systemRecord(12, 7, 2),
                  systemRecord(12, 9, 1), systemRecord(30, 0xFFFF, 1), systemRecord(40, 9, 1),
                  systemRecord(65535, 0, 5)});
  const uint32_t routed = SystemDirectory::kRouted, neighbour = SystemDirectory::kNeighbour;
  EXPECT_EQ(systemRoute(data.directory, os, console, network, 12), routed | 7u);
  EXPECT_EQ(systemRoute(data.directory, os, console, network, 7), routed | neighbour | 7u);
  EXPECT_EQ(systemRoute(data.directory, os, console, network, 40), routed | neighbour | 9u);
  // Next hop 0 is a real answer here. The kRouted bit is what tells it from the plain 0 given for
  // system 30, which has no route.
  EXPECT_EQ(systemRoute(data.directory, os, console, network, 65535), routed | 0u);
  EXPECT_EQ(systemRoute(data.directory, os, console, network, 30), 0u);
  // The counter is wider than 16 bits because a uint16_t would wrap from 65535 back to 0 and the
  // loop would not end.
  for (uint32_t n = 0; n < 65536; ++n) {
    const SystemRecord* r = findSystem(data.directory, os, console, network, static_cast<uint16_t>(n));
    // The expected word is put together from findSystem's record, so the two lookups are held to
    // agree on all 65536 numbers.
    const uint32_t expected = r ? routed | (r->hopCount == 1 ? neighbour : 0) | r->nextHop : 0;
    ASSERT_EQ(systemRoute(data.directory, os, console, network, static_cast<uint16_t>(n)), expected) << n;
  }
  // One open serves both kinds of lookup, however many are made and whether or not they find
  // anything.
  EXPECT_EQ(os.opens["NET/BBSDATA.NET"], 1);
  releaseSystemDirectory(data.directory);
  EXPECT_TRUE(data.directory.routeByNumber.empty());
  EXPECT_EQ(systemRoute(data.directory, os, console, network, 7), routed | neighbour | 7u);  // loaded again
}

// A record numbered 0 is found like any other, yet isKnownSystem refuses the number. A caller that
// needs a real system must ask isKnownSystem and not just look for a record.
TEST_F(SystemDirectoryTest, SystemZeroIsNeverKnown) {
  writeDirectory({systemRecord(0, 3, 1)});
  EXPECT_NE(findSystem(data.directory, os, console, network, 0), nullptr);
  EXPECT_FALSE(isKnownSystem(data.directory, os, console, network, 0));
}

TEST_F(SystemDirectoryTest, EmptyOrMissingDirectoryIsReadOnce) {
  writeDirectory({});
  EXPECT_EQ(findSystem(data.directory, os, console, network, 1), nullptr);
  EXPECT_FALSE(isKnownSystem(data.directory, os, console, network, 1));
  // The file now has a record for system 1, but the empty result of the first read still stands
  // until the directory is released.
  writeDirectory({systemRecord(1, 1, 1)});
  EXPECT_EQ(findSystem(data.directory, os, console, network, 1), nullptr);  // not read again in this run
  EXPECT_EQ(os.opens["NET/BBSDATA.NET"], 1);

  host.remove("NET/BBSDATA.NET");
  // Without this release the next lookup would answer from what is held and try no open. The
  // missing file then costs one attempt for both lookups, bringing the count from 1 to 2, and
  // loadedFor still takes the network's index.
  releaseSystemDirectory(data.directory);
  EXPECT_EQ(systemIndex(data.directory, os, console, network, 1), -1);
  EXPECT_EQ(systemIndex(data.directory, os, console, network, 2), -1);
  EXPECT_EQ(os.opens["NET/BBSDATA.NET"], 2);
  EXPECT_EQ(data.directory.loadedFor, 0);
}

TEST_F(SystemDirectoryTest, OwnSystemNumberZeroHasNoDirectory) {
  setNetworks({{"TESTNET", "NET/", 0}});
  writeDirectory({systemRecord(5, 5, 1)});
  EXPECT_EQ(findSystem(data.directory, os, console, network, 5), nullptr);
  EXPECT_FALSE(isKnownSystem(data.directory, os, console, network, 5));
  // count() asks without adding an entry, as operator[] would, so 0 means that no open was even
  // tried.
  EXPECT_EQ(os.opens.count("NET/BBSDATA.NET"), 0u);
  // Unlike a missing file, a network without a system number of its own leaves nothing marked as
  // loaded.
  EXPECT_FALSE(data.directory.loadedFor.has_value());
}

TEST_F(SystemDirectoryTest, DirectoryOfAnySize) {
  // 40,000 records, beyond what 16-bit positions count; numbers repeat.
  std::vector<std::string> records;
  // With i below 40000 the remainder changes nothing, so system n stands at index n - 1: system
  // 40000 is at 39999, and the extra record for 65535 follows at 40000. Both indexes are past
  // 32767, the limit of a signed 16-bit position.
  for (int i = 0; i < 40000; ++i) records.push_back(systemRecord(static_cast<uint16_t>(i % 65536 + 1), 3, 2));
  records.push_back(systemRecord(65535, 3, 2));
  writeDirectory(records);
  EXPECT_EQ(systemIndex(data.directory, os, console, network, 65535), 40000);
  EXPECT_EQ(systemIndex(data.directory, os, console, network, 40000), 39999);
  EXPECT_EQ(systemIndex(data.directory, os, console, network, 40001), -1);
}

TEST_F(SystemDirectoryTest, ReleaseForgetsTheDirectory) {
  writeDirectory({systemRecord(4, 4, 1)});
  EXPECT_EQ(systemIndex(data.directory, os, console, network, 4), 0);
  releaseSystemDirectory(data.directory);
  EXPECT_TRUE(data.directory.records.empty());
  EXPECT_FALSE(data.directory.loadedFor.has_value());
  EXPECT_EQ(systemIndex(data.directory, os, console, network, 4), 0);  // loaded again
  EXPECT_EQ(os.opens["NET/BBSDATA.NET"], 2);
}

class HostedIndexTest : public HostDataTest {
 protected:
  // Both files are on disk before the first loader runs. The order of the calls matters:
  // buildHostedIndex gets nothing but data, so it works from what the two steps before it stored
  // there.
  void build(const std::vector<std::string>& records, const std::string& xtr) {
    writeSubBoards(records);
    host.write("DATA/SUBS.XTR", xtr);
    loadSubBoards(data, os, console, dataDirectory);
    buildMemberships(data, os, console, networks, dataDirectory);
    buildHostedIndex(data);
  }
};

// The number after "!" picks the sub-board, and a last field of 0 on a "$" line means hosted here.
// Sub-board 0 has host 9 and sub-board 2 has no block, so 1, 3 and 4 remain. They come out in
// ascending order although block 3 is first in the file.
TEST_F(HostedIndexTest, SubBoardsHostedHereInAnyNetwork) {
  build(std::vector<std::string>(5, subBoard(0)),
        "!3\n$TESTNET 5 0 0\n$NET2 6 0 0\n"  // hosted twice: listed once
        "!1\n$OTHER 7 0 0\n"                 // hosted here in another network
        "!0\n$TESTNET 8 0 9\n"               // hosted elsewhere
        "!4\n$TESTNET 9 0 9\n!4\n$TESTNET 10 0 0\n");  // hosted in its second block
  EXPECT_EQ(data.hostedIndex, (std::vector<uint32_t>{1, 3, 4}));
  EXPECT_EQ(data.subBoards.size(), 5u);
  EXPECT_EQ(data.subExtras.size(), 5u);
}

TEST_F(HostedIndexTest, NothingHostedReleasesTheSubBoardTables) {
  build(std::vector<std::string>(2, subBoard(0)), "!0\n$TESTNET 5 0 9\n");
  EXPECT_TRUE(data.hostedIndex.empty());
  EXPECT_TRUE(data.subBoards.empty());
  EXPECT_TRUE(data.subExtras.empty());
  EXPECT_EQ(data.memberships.size(), 1u);  // the memberships stay
  // Sub-board 0 does have the one membership left, but once the sub-board tables are released
  // membershipsOf no longer reaches it. Code that needs it by sub-board must ask before the hosted
  // index is built.
  EXPECT_TRUE(data.membershipsOf(0).empty());
}

TEST_F(HostedIndexTest, SubsDatFormWithoutHostFilesIsHostedHere) {
  // Sub-board 0 is in no network, 1 has no host named and so counts as hosted here, and 2 gets
  // host 44 from NNALL.NET. That leaves index 1 alone.
  writeSubBoards({subBoard(0), subBoard(5), subBoard(6)});
  host.write("NET/NNALL.NET", "6 44\n");
  loadSubBoards(data, os, console, dataDirectory);
  buildMemberships(data, os, console, networks, dataDirectory);
  buildHostedIndex(data);
  EXPECT_EQ(data.hostedIndex, std::vector<uint32_t>{1});
}

struct CallOutCase {
  std::string file;
  size_t count;
};

class CallOuts : public HostDataTest, public ::testing::WithParamInterface<CallOutCase> {};

TEST_P(CallOuts, EveryAtSignOpensAnEntry) {
  host.write("NET/CALLOUT.NET", GetParam().file);
  countCallOuts(data, os, console, network);
  EXPECT_EQ(data.callOutCount, GetParam().count);
}

// The count goes by the "@" alone: five in a row make five entries, and neither a NUL nor a 0x1A
// byte ends the list. The explicit length keeps the bytes after the NUL in the string.
INSTANTIATE_TEST_SUITE_P(SystemDirectory, CallOuts,
                         ::testing::Values(CallOutCase{"@@@@@", 5}, CallOutCase{"", 0},
                                           CallOutCase{"@12 &\r\n@34 !\r\n", 2},
                                           CallOutCase{std::string("@1\0@2\x1a@3", 9), 3},
                                           CallOutCase{std::string(200000, '@'), 200000}));

TEST_F(SystemDirectoryTest, MissingCallOutListCountsNothing) {
  host.write("NET/CALLOUT.NET", "@@");
  countCallOuts(data, os, console, network);
  EXPECT_EQ(data.callOutCount, 2u);
  host.remove("NET/CALLOUT.NET");
  // Each call sets the count afresh instead of adding to it, so the earlier 2 must not outlive the
  // file.
  countCallOuts(data, os, console, network);
  EXPECT_EQ(data.callOutCount, 0u);
  host.write("NET2/CALLOUT.NET", "@@@");  // another network's list
  countCallOuts(data, os, console, network);
  EXPECT_EQ(data.callOutCount, 0u);
}

TEST_F(HostedIndexTest, ReleaseHostDataEmptiesEverything) {
  build(std::vector<std::string>(2, subBoard(0)), "!0\n$TESTNET 5\n");
  host.write("NET/BBSDATA.NET", systemRecord(3, 3, 1));
  host.write("NET/CALLOUT.NET", "@");
  countCallOuts(data, os, console, network);
  // The directory is read on first lookup, so this call is needed to give releaseHostData a loaded
  // directory to empty.
  ASSERT_NE(findSystem(data.directory, os, console, network, 3), nullptr);
  releaseHostData(data);
  const HostData& d = data;
  EXPECT_TRUE(d.subBoards.empty() && d.subExtras.empty() && d.memberships.empty() && d.membershipOrder.empty() &&
              d.membershipByKey.empty() && d.hostedIndex.empty() && d.directory.records.empty() &&
              d.directory.image.empty());
  EXPECT_EQ(d.callOutCount, 0u);
  EXPECT_FALSE(d.directory.loadedFor.has_value());
  // A lookup in released data gives null; it does not trip over the emptied tables.
  EXPECT_EQ(findMembership(d, 0, 5), nullptr);
}

}  // namespace
}  // namespace tarvelin::testing
