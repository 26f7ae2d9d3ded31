// Classification of posts, through the analysis of a packet file that holds
// them: local or through (the dest of the post's sub-type record), whether
// the post is counted by sub-type (whether it has a record), and the charges
// of the daily system table.
#include "packets/classify.h"

#include <map>
#include <tuple>

#include "host/host_fixture.h"
#include "host/system_directory.h"
#include "packets/analysis.h"
#include "support/counted_posts.h"
#include "support/packet_builder.h"

namespace tarvelin::testing {
namespace {

// A post with `bodyBytes` body bytes from system 2: of main type 3 when
// `subType` is a number (its minor type), else of main type 26 named so.
std::string post(const std::vector<uint16_t>& list, uint16_t toSystem = 0, const std::string& subType = "12",
                 uint32_t bodyBytes = 100) {
  Pk p;
  p.toSystem = toSystem;
  p.destinations = list;
  if (subType.find_first_not_of("0123456789") == std::string::npos) {
    p.mainType = 3;
    p.minorType = static_cast<uint16_t>(std::stoul(subType));
  } else {
    p.mainType = 26;
    p.body = subType + '\0';
  }
  p.body.resize(bodyBytes, 'x');
  return packet(p);
}

// (local posts, local bytes, through posts, through bytes) per system.
using Charges = std::map<uint16_t, std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>>;

Charges charges(const CountedPosts& counted) {
  Charges c;
  for (const auto& [system, localPosts, localBytes, thruPosts, thruBytes] : counted.systems)
    c[system] = {localPosts, localBytes, thruPosts, thruBytes};
  return c;
}

// A sub-type 12 record of one post with `dest`, or none when the post is not
// counted by sub-type.
std::vector<SubTypeCount> twelve(uint8_t dest) { return {{"12", dest, 1}}; }
const std::vector<SubTypeCount> kNotCounted;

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

  // What the day's tables hold after the analysis of a packet file of
  // `packets` in the selected network's directory, counted afresh.
  CountedPosts count(const std::string& packets) {
    daily = DailyTables{};
    host.write(network.directory + "P1.NET", packets);
    PacketScope scope{os, console, network};
    analyzePacketFile(scope, &counter, "P1.NET");
    return countedPosts(daily);
  }

  DailyTables daily;
  TrafficCounter counter{data, daily, os, console, network};
};

TEST_F(Classify, ListNamingThisSystemTwice) {
  const CountedPosts got = count(post({1, 1}));
  EXPECT_EQ(got.subTypes, twelve(kLocalPost));
  EXPECT_EQ(charges(got), (Charges{{1, {1, 100, 0, 0}}}));
}

TEST_F(Classify, SystemsBehindOneNeighbourChargeItOnce) {
  data.callOutCount = 4;
  const CountedPosts got = count(post({20, 21, 22}));
  EXPECT_EQ(got.subTypes, twelve(kThroughPost));
  EXPECT_EQ(charges(got), (Charges{{7, {0, 0, 1, 100}}}));
}

TEST_F(Classify, DirectNeighbourAndASystemBehindIt) {
  data.callOutCount = 4;
  const CountedPosts got = count(post({7, 20, 1}));
  EXPECT_EQ(got.subTypes, twelve(kLocalPost));
  EXPECT_EQ(charges(got), (Charges{{1, {1, 100, 0, 0}}, {7, {1, 100, 1, 100}}}));
}

TEST_F(Classify, NoDestinationKnown) {
  const CountedPosts got = count(post({300, 99, 301}));  // 99 has no route
  EXPECT_EQ(got.subTypes, kNotCounted);
  EXPECT_TRUE(charges(got).empty());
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
    data.callOutCount = c.callOuts;
    const CountedPosts got = count(post(c.list));
    EXPECT_EQ(got.subTypes, twelve(kThroughPost)) << c.callOuts;
    EXPECT_EQ(charges(got), c.expected) << c.callOuts;
  }
}

// Each post starts with an empty charged-hop list, also once the posts'
// stamps have come round: 70,000 posts (the stamp is 16 bits) each charge
// neighbour 7 once for two systems behind it, and with room for one number
// neighbour 6 once after 7 is remembered, then 6 a second time.
TEST_F(Classify, EveryPostStartsWithAnEmptyChargedHopList) {
  data.callOutCount = 1;
  const uint32_t posts = 70000;
  std::string file;
  for (uint32_t i = 0; i < posts; ++i) file += post({20, 21, 60, 61}, 0, "12", 1);
  const CountedPosts got = count(file);
  EXPECT_EQ(charges(got), (Charges{{6, {0, 0, 2 * posts, 2 * posts}}, {7, {0, 0, posts, posts}}}));
}

// A list is classified alike whether the directory is still to be loaded
// (the run's first listed post loads it) or already held for the network.
TEST_F(Classify, ALoadedDirectoryChargesAsTheFirstLookupDoes) {
  struct Case {
    const char* name;
    size_t callOuts;
    std::vector<uint16_t> list;
    std::vector<SubTypeCount> subTypes;
    Charges expected;
  } cases[] = {
      {"ThisSystemTwice", 4, {1, 1}, twelve(kLocalPost), {{1, {1, 100, 0, 0}}}},
      {"BehindOneNeighbour", 4, {20, 21, 22}, twelve(kThroughPost), {{7, {0, 0, 1, 100}}}},
      {"NeighbourBehindItAndHere", 4, {7, 20, 1, 7}, twelve(kLocalPost),
       {{1, {1, 100, 0, 0}}, {7, {2, 200, 1, 100}}}},
      {"NoneKnown", 4, {300, 99, 301}, kNotCounted, {}},
      {"UnknownAndKnown", 4, {300, 50, 99}, twelve(kThroughPost), {{5, {0, 0, 1, 100}}}},
      {"NoRoom", 0, {20, 21, 60}, twelve(kThroughPost), {{6, {0, 0, 1, 100}}, {7, {0, 0, 2, 200}}}},
      {"RoomForTwo", 2, {40, 50, 60, 61}, twelve(kThroughPost),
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
      const CountedPosts got = count(post(c.list));
      EXPECT_EQ(got.subTypes, c.subTypes) << c.name << held;
      EXPECT_EQ(charges(got), c.expected) << c.name << held;
    }
  }
}

// A directory held for another network is not used: the lookup loads the
// selected network's own.
TEST_F(Classify, ADirectoryHeldForAnotherNetworkIsNotUsed) {
  data.callOutCount = 4;
  count(post({20}));
  ASSERT_EQ(data.directory.loadedFor, 0);
  // In net2 (own system 2) system 20 is a direct neighbour and 7 unknown.
  host.write("NET2/BBSDATA.NET", systemRecord(20, 20, 1));
  setNetworks(standardNetworks(), 1);
  const CountedPosts got = count(post({20, 7}));
  EXPECT_EQ(got.subTypes, twelve(kThroughPost));
  EXPECT_EQ(data.directory.loadedFor, 1);
  EXPECT_EQ(charges(got), (Charges{{20, {1, 100, 0, 0}}}));
}

// Without a directory file nothing but this system is known, on the first
// post and on every one after it.
TEST_F(Classify, WithoutADirectoryOnlyThisSystemIsKnown) {
  host.remove("NET/BBSDATA.NET");
  for (int file = 0; file < 2; ++file) {
    // Not counted, then local.
    const CountedPosts got = count(post({7, 20}) + post({7, 1}));
    EXPECT_EQ(got.subTypes, twelve(kLocalPost)) << file;
    EXPECT_EQ(charges(got), (Charges{{1, {1, 100, 0, 0}}})) << file;
  }
  EXPECT_EQ(data.directory.loadedFor, 0);
}

TEST_F(Classify, NoListAddressedElsewhere) {
  const CountedPosts got = count(post({}, 7) + post({}, 300));  // the second is not counted
  EXPECT_EQ(got.subTypes, twelve(kThroughPost));
  EXPECT_TRUE(charges(got).empty());
}

TEST_F(Classify, ListCutShortByTheEndOfTheFile) {
  // The header promises two entries, the file holds none: a listed post
  // that reaches nobody.
  Pk promised = mailPacket(3, 12);
  promised.listCount = 2;
  promised.length = 100;
  const CountedPosts got = count(packetHeader(promised));
  EXPECT_EQ(got.subTypes, kNotCounted);
  EXPECT_TRUE(charges(got).empty());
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
    const CountedPosts got = count(post({}, 1, "GENERAL"));
    const std::vector<SubTypeCount> local{{"GENERAL", kLocalPost, 1}};
    EXPECT_EQ(got.subTypes, c.counted ? local : kNotCounted) << c.typeName << c.network << c.hostSystem;
    EXPECT_EQ(charges(got), (Charges{{1, {1, 100, 0, 0}}}));
  }
}

}  // namespace
}  // namespace tarvelin::testing
