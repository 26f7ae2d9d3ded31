// Classification of posts: local or through, whether the post is counted by
// sub-type, and the charges of the daily system table.
#include "packets/classify.h"

#include <map>
#include <tuple>

#include "common/sub_type_name.h"
#include "host/host_fixture.h"
#include "host/system_directory.h"
#include "stats/traffic_tally.h"

namespace tarvelin::testing {
namespace {

// A destination list as a packet file holds it: two bytes a number, the low
// byte first.
std::vector<uint8_t> listBytes(const std::vector<uint16_t>& list) {
  std::vector<uint8_t> bytes;
  for (uint16_t n : list) {
    bytes.push_back(static_cast<uint8_t>(n & 0xFF));
    bytes.push_back(static_cast<uint8_t>(n >> 8));
  }
  return bytes;
}

// The post as classification takes it: the sub-type's name, the list's
// bytes, a header that promises `listCount` numbers.
uint8_t classifyListed(TrafficCounter& counter, std::string_view subType, uint16_t toSystem, uint16_t listCount,
                       uint32_t length, const std::vector<uint16_t>& list, bool& counted) {
  return classifyPost(counter, SubTypeName(subType), toSystem, listCount, length, listBytes(list), counted);
}

// (local posts, local bytes, through posts, through bytes) per system.
using Charges = std::map<uint16_t, std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>>;

class Classify : public HostDataTest {
 protected:
  Classify() {
    // Own system 1. Direct neighbours 7 and 4, 5, 6; systems 20..23 behind 7,
    // 40 behind 4, 50 behind 5, 60 and 61 behind 6; 99 listed without a route.
    std::string dir = systemRecord(7, 7, 1) + systemRecord(4, 4, 1) + systemRecord(5, 5, 1) +
                      systemRecord(6, 6, 1) + systemRecord(99, 0xFFFF, 2);
    for (uint16_t s : {20, 21, 22, 23}) dir += systemRecord(s, 7, 2);
    dir += systemRecord(40, 4, 3) + systemRecord(50, 5, 2) + systemRecord(60, 6, 2) + systemRecord(61, 6, 4);
    host.write("NET/BBSDATA.NET", dir);
  }

  uint8_t classify(std::vector<uint16_t> list, uint16_t toSystem = 0, std::string_view subType = "12") {
    return flushed(
        classifyListed(counter, subType, toSystem, static_cast<uint16_t>(list.size()), 100, list, counted));
  }

  // The charges go into the counter's tally; the daily table gets them here.
  uint8_t flushed(uint8_t result) {
    addTally(daily, os, network, counter.tally);
    counter.tally.clear();
    return result;
  }

  Charges charges() const {
    Charges c;
    for (const auto& r : daily.systems.table.records())
      c[r.system] = {r.localPosts, r.localBytes, r.thruPosts, r.thruBytes};
    return c;
  }

  DailyTables daily;
  TrafficCounter counter{data, daily, os, console, network};
  bool counted = false;
};

TEST_F(Classify, ListNamingThisSystemTwice) {
  EXPECT_EQ(classify({1, 1}), kLocalPost);
  EXPECT_TRUE(counted);
  EXPECT_EQ(charges(), (Charges{{1, {1, 100, 0, 0}}}));
}

TEST_F(Classify, SystemsBehindOneNeighbourChargeItOnce) {
  data.callOutCount = 4;
  EXPECT_EQ(classify({20, 21, 22}), kThroughPost);
  EXPECT_TRUE(counted);
  EXPECT_EQ(charges(), (Charges{{7, {0, 0, 1, 100}}}));
}

TEST_F(Classify, DirectNeighbourAndASystemBehindIt) {
  data.callOutCount = 4;
  EXPECT_EQ(classify({7, 20, 1}), kLocalPost);
  EXPECT_EQ(charges(), (Charges{{1, {1, 100, 0, 0}}, {7, {1, 100, 1, 100}}}));
}

TEST_F(Classify, NoDestinationKnown) {
  EXPECT_EQ(classify({300, 99, 301}), kThroughPost);  // 99 has no route
  EXPECT_FALSE(counted);
  EXPECT_TRUE(charges().empty());
}

TEST_F(Classify, TheChargedHopListRemembersCallOutCountNeighbours) {
  struct Case {
    size_t callOuts;
    std::vector<uint16_t> list;
    Charges expected;
  } cases[] = {
      {0, {20, 21, 22}, {{7, {0, 0, 3, 300}}}},
      {2, {40, 50, 60, 61}, {{4, {0, 0, 1, 100}}, {5, {0, 0, 1, 100}}, {6, {0, 0, 2, 200}}}},
      {3, {40, 50, 60, 61}, {{4, {0, 0, 1, 100}}, {5, {0, 0, 1, 100}}, {6, {0, 0, 1, 100}}}},
  };
  for (const auto& c : cases) {
    daily = DailyTables{};
    data.callOutCount = c.callOuts;
    EXPECT_EQ(classify(c.list), kThroughPost);
    EXPECT_EQ(charges(), c.expected) << c.callOuts;
  }
}

// Each post starts with an empty charged-hop list, also once the posts'
// stamps have come round: 70,000 posts (the stamp is 16 bits) each charge
// neighbour 7 once for two systems behind it, and with room for one number
// neighbour 6 once after 7 is remembered, then 6 a second time.
TEST_F(Classify, EveryPostStartsWithAnEmptyChargedHopList) {
  data.callOutCount = 1;
  const uint32_t posts = 70000;
  for (uint32_t i = 0; i < posts; ++i) {
    std::vector<uint16_t> list{20, 21, 60, 61};
    ASSERT_EQ(classifyListed(counter, "12", 0, 4, 1, list, counted), kThroughPost);
  }
  flushed(kThroughPost);
  EXPECT_EQ(charges(), (Charges{{6, {0, 0, 2 * posts, 2 * posts}}, {7, {0, 0, posts, posts}}}));
}

// A list is classified alike whether the directory is still to be loaded
// (the run's first listed post loads it) or already held for the network.
TEST_F(Classify, ALoadedDirectoryChargesAsTheFirstLookupDoes) {
  struct Case {
    const char* name;
    size_t callOuts;
    std::vector<uint16_t> list;
    uint8_t result;
    bool counted;
    Charges expected;
  } cases[] = {
      {"ThisSystemTwice", 4, {1, 1}, kLocalPost, true, {{1, {1, 100, 0, 0}}}},
      {"BehindOneNeighbour", 4, {20, 21, 22}, kThroughPost, true, {{7, {0, 0, 1, 100}}}},
      {"NeighbourBehindItAndHere", 4, {7, 20, 1, 7}, kLocalPost, true, {{1, {1, 100, 0, 0}}, {7, {2, 200, 1, 100}}}},
      {"NoneKnown", 4, {300, 99, 301}, kThroughPost, false, {}},
      {"UnknownAndKnown", 4, {300, 50, 99}, kThroughPost, true, {{5, {0, 0, 1, 100}}}},
      {"NoRoom", 0, {20, 21, 60}, kThroughPost, true, {{6, {0, 0, 1, 100}}, {7, {0, 0, 2, 200}}}},
      {"RoomForTwo", 2, {40, 50, 60, 61}, kThroughPost, true,
       {{4, {0, 0, 1, 100}}, {5, {0, 0, 1, 100}}, {6, {0, 0, 2, 200}}}},
  };
  for (const auto& c : cases) {
    data.callOutCount = c.callOuts;
    for (bool held : {false, true}) {
      if (held) {
        loadSystemDirectory(data.directory, os, console, network);
      } else {
        releaseSystemDirectory(data.directory);
      }
      daily = DailyTables{};
      EXPECT_EQ(classify(c.list), c.result) << c.name << held;
      EXPECT_EQ(counted, c.counted) << c.name << held;
      EXPECT_EQ(charges(), c.expected) << c.name << held;
    }
  }
}

// A directory held for another network is not used: the lookup loads the
// selected network's own.
TEST_F(Classify, ADirectoryHeldForAnotherNetworkIsNotUsed) {
  data.callOutCount = 4;
  classify({20});
  ASSERT_EQ(data.directory.loadedFor, 0);
  // In net2 (own system 2) system 20 is a direct neighbour and 7 unknown.
  host.write("NET2/BBSDATA.NET", systemRecord(20, 20, 1));
  setNetworks(standardNetworks(), 1);
  daily = DailyTables{};
  EXPECT_EQ(classify({20, 7}), kThroughPost);
  EXPECT_EQ(data.directory.loadedFor, 1);
  EXPECT_EQ(charges(), (Charges{{20, {1, 100, 0, 0}}}));
}

// Without a directory file nothing but this system is known, on the first
// post and on every one after it.
TEST_F(Classify, WithoutADirectoryOnlyThisSystemIsKnown) {
  host.remove("NET/BBSDATA.NET");
  for (int post = 0; post < 2; ++post) {
    daily = DailyTables{};
    EXPECT_EQ(classify({7, 20}), kThroughPost) << post;
    EXPECT_FALSE(counted) << post;
    EXPECT_EQ(classify({7, 1}), kLocalPost) << post;
    EXPECT_TRUE(counted) << post;
    EXPECT_EQ(charges(), (Charges{{1, {1, 100, 0, 0}}})) << post;
  }
  EXPECT_EQ(data.directory.loadedFor, 0);
}

TEST_F(Classify, NoListAddressedElsewhere) {
  EXPECT_EQ(classify({}, 7), kThroughPost);
  EXPECT_TRUE(counted);
  EXPECT_EQ(classify({}, 300), kThroughPost);
  EXPECT_FALSE(counted);
  EXPECT_TRUE(charges().empty());
}

TEST_F(Classify, ListCutShortByTheEndOfTheFile) {
  // The header promises two entries, the file holds none: a listed post
  // that reaches nobody.
  EXPECT_EQ(flushed(classifyListed(counter, "12", 1, 2, 100, {}, counted)), kThroughPost);
  EXPECT_FALSE(counted);
}

TEST_F(Classify, NoListAddressedHereChecksTheHostedSubBoards) {
  // Sub-board 0 carries bit 0x10; its membership decides when it is hosted
  // here (host 0) in the selected network with the same sub-type text.
  struct Case {
    std::string typeName;
    int16_t network;
    uint16_t hostSystem;
    uint8_t boardFlags;
    bool counted;
  } cases[] = {{"GENERAL", 0, 0, 0x10, false}, {"GENERAL", 0, 0, 0x00, true},
               {"GENERAL", 1, 0, 0x10, true},  {"GENERAL", 0, 9, 0x10, true},
               {"general", 0, 0, 0x10, true}};
  for (const auto& c : cases) {
    daily = DailyTables{};
    HostData& d = data;
    d.subBoards = {SubBoardRecord::decode(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(subBoard(0, 0, 0, c.boardFlags).data()), 63))};
    SubNetEntry entry;
    entry.typeName = c.typeName;
    entry.networkIndex = c.network;
    entry.hostSystem = c.hostSystem;
    d.memberships = {entry};
    d.membershipOrder = {0};
    d.subExtras = {SubExtra{0, "", 1, 0}};
    buildHostedIndex(d);
    EXPECT_EQ(flushed(classifyListed(counter, "GENERAL", 1, 0, 100, {}, counted)), kLocalPost);
    EXPECT_EQ(counted, c.counted) << c.typeName << c.network << c.hostSystem;
    EXPECT_EQ(charges(), (Charges{{1, {1, 100, 0, 0}}}));
  }
}

}  // namespace
}  // namespace tarvelin::testing
