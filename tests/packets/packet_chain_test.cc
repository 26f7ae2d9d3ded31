// The packet chain as every walk follows it: where the next header lies,
// what ends a chain, what is live, deleted or invalid, and the
// repeated-type-20 rule.
#include "packets/packet_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/packet_builder.h"

namespace tarvelin {
namespace {

using testing::damage;
using testing::deletedPacket;
using testing::mailPacket;
using testing::packet;
using testing::packetHeader;
using testing::Pk;

// The header reader of a chain over the bytes of a file in memory.
struct Bytes {
  // Held by reference, so the string must outlive the chain, and a change made to it in place is
  // seen by the next read.
  const std::string& file;
  std::span<const uint8_t> operator()(uint64_t offset) const {
    // Near the end of the file the span is shorter than a header: with 56 bytes in the file,
    // offset 33 gives 23. The offset must not pass the file size, or the subtraction wraps round.
    size_t n = std::min<size_t>(kPacketHeaderSize, file.size() - static_cast<size_t>(offset));
    return {reinterpret_cast<const uint8_t*>(file.data()) + offset, n};
  }
};

// One step of a walk, reduced to what the cases compare: how the entry was judged and where its
// header starts.
struct Met {
  ChainLink link;
  uint64_t offset;
  bool operator==(const Met&) const = default;
};

// Lets a failed comparison print entries such as Live@33. The link's numeric value picks the name,
// so the array must keep the order of the ChainLink enumerators.
std::ostream& operator<<(std::ostream& os, const Met& m) {
  static const char* const names[] = {"Live", "Deleted", "Invalid", "HeaderCutShort"};
  return os << names[static_cast<int>(m.link)] << "@" << m.offset;
}

// Walks the whole chain with next(), moving on past every invalid header to
// the bytes right after it.
std::vector<Met> walk(const std::string& file, uint64_t from = 0) {
  PacketChain chain(Bytes{file}, file.size(), from);
  ChainEntry entry;
  std::vector<Met> met;
  while (chain.next(entry)) {
    met.push_back({entry.link, entry.offset});
    // next() stays on an invalid header, so without this the loop would meet the same one until
    // the limit below stops it. Damage at 33 resumes at 33 + 24 = 57.
    if (entry.link == ChainLink::Invalid) chain.resumeAt(entry.offset + kPacketHeaderSize);
    if (met.size() > 100) break;  // a chain that does not move on
  }
  return met;
}

// With no destinations given the packet has no list, and its body follows the header directly.
Pk post(uint16_t mainType, std::string body, std::vector<uint16_t> destinations = {}) {
  Pk p = mailPacket(mainType, 0, std::move(body));
  p.destinations = std::move(destinations);
  return p;
}

struct WalkCase {
  const char* name;
  std::string file;
  std::vector<Met> met;
};
// GoogleTest finds this by the type of its argument, so it must stay in the namespace of WalkCase.
// It prints the case name in place of the raw file bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// The offsets expected below rest on these two sizes: a packet after kFirst starts at 33, and one
// after both starts at 33 + 32 = 65.
const std::string kFirst = packet(post(3, "hello", {4, 5}));  // 24 + 4 + 5 bytes
const std::string kSecond = packet(post(26, "GENERAL!"));      // 24 + 8 bytes

class Walk : public ::testing::TestWithParam<WalkCase> {};

// The whole list is compared, so a missing or extra entry fails as much as a wrong one.
TEST_P(Walk, MeetsEachHeaderInTurn) { EXPECT_EQ(walk(GetParam().file), GetParam().met); }

// No bytes left after a packet end the chain silently, 1 to 23 give HeaderCutShort, and 24 are
// enough for a header even if its body is cut. A deleted packet whose length leads past the end
// also ends the chain silently.
INSTANTIATE_TEST_SUITE_P(
    Chain, Walk,
    ::testing::Values(
        WalkCase{"EmptyFile", "", {}},
        WalkCase{"OnePacket", kFirst, {{ChainLink::Live, 0}}},
        WalkCase{"NextHeaderFollowsListAndBody", kFirst + kSecond, {{ChainLink::Live, 0}, {ChainLink::Live, 33}}},
        WalkCase{"DeletedPacketIsSteppedOver",
                 packet(deletedPacket(10)) + std::string(10, 'x') + kFirst,
                 {{ChainLink::Deleted, 0}, {ChainLink::Live, 34}}},
        WalkCase{"DeletedPacketWithAListKeepsItsPlace",
                 [] {
                   Pk d = deletedPacket(2);
                   // Only the header is written from this packet, so the filler stands for its
                   // list and body: 3 entries of 2 bytes plus a length of 2 make 8, and the next
                   // header lies at 24 + 8 = 32.
                   d.listCount = 3;
                   return packetHeader(d) + std::string(8, 'x') + kSecond;
                 }(),
                 {{ChainLink::Deleted, 0}, {ChainLink::Live, 32}}},
        WalkCase{"FileEndsInsideAHeader", kFirst + kSecond.substr(0, 23),
                 {{ChainLink::Live, 0}, {ChainLink::HeaderCutShort, 33}}},
        WalkCase{"OneByteAfterTheLastPacket", kFirst + "z", {{ChainLink::Live, 0}, {ChainLink::HeaderCutShort, 33}}},
        WalkCase{"LastPacketCutShortIsStillAPacket", kFirst + kSecond.substr(0, 30),
                 {{ChainLink::Live, 0}, {ChainLink::Live, 33}}},
        WalkCase{"DeletedPacketPastTheEndEndsTheChain",
                 packet(deletedPacket(0xFFFFFFFFu)) + std::string(24, 'x'), {{ChainLink::Deleted, 0}}},
        WalkCase{"InvalidHeaderIsNamed", kFirst + damage(24) + kSecond,
                 {{ChainLink::Live, 0}, {ChainLink::Invalid, 33}, {ChainLink::Live, 57}}},
        WalkCase{"HeaderOfZeros", std::string(24, '\0') + kFirst,
                 {{ChainLink::Invalid, 0}, {ChainLink::Live, 24}}}),
    [](const ::testing::TestParamInfo<WalkCase>& p) { return std::string(p.param.name); });

TEST(PacketChain, EntryHoldsTheHeaderAndWhereItsPartsLie) {
  std::string file = kFirst + kSecond;
  PacketChain chain(Bytes{file}, file.size());
  ChainEntry entry;
  ASSERT_TRUE(chain.next(entry));
  ASSERT_TRUE(chain.next(entry));
  EXPECT_EQ(entry.header.mainType, 26);
  EXPECT_EQ(entry.header.length, 8u);
  EXPECT_EQ(entry.offset, 33u);
  // The list would start right after the header, at 33 + 24. This packet has none, so its 8 body
  // bytes start there and end at 65, the file size.
  EXPECT_EQ(entry.listOffset(), 57u);
  EXPECT_EQ(entry.end(), file.size());
  // next() has already moved the chain past the entry it returned, here to the end of the file, so
  // the following call finds nothing.
  EXPECT_EQ(chain.offset(), file.size());
  EXPECT_FALSE(chain.next(entry));
}

TEST(PacketChain, InvalidHeaderHoldsTheWalkUntilItIsRepaired) {
  std::string file = kFirst + damage(24) + kSecond;
  PacketChain chain(Bytes{file}, file.size());
  ChainEntry entry;
  ASSERT_TRUE(chain.next(entry));
  ASSERT_TRUE(chain.next(entry));
  EXPECT_EQ(entry.link, ChainLink::Invalid);
  EXPECT_TRUE(entry.faults.has(HeaderFault::ToUnitTooLarge));
  EXPECT_FALSE(entry.faults.none());
  // Read again, it is the same header.
  ASSERT_TRUE(chain.next(entry));
  EXPECT_EQ(entry.link, ChainLink::Invalid);
  EXPECT_EQ(entry.offset, 33u);
  // Repaired in place (a deleted packet over the damage), the walk goes on
  // over it.
  Pk repair = deletedPacket(0);
  // The replacement is also 24 bytes, so the file size given to the chain still holds. With length
  // 0 the deleted packet ends at 57, where kSecond starts.
  file.replace(33, 24, packetHeader(repair));
  ASSERT_TRUE(chain.next(entry));
  EXPECT_EQ(entry.link, ChainLink::Deleted);
  ASSERT_TRUE(chain.next(entry));
  EXPECT_EQ(entry.link, ChainLink::Live);
  EXPECT_EQ(entry.offset, 57u);
}

TEST(PacketChain, ResumesWhereItIsToldTo) {
  std::string file = kFirst + kSecond + kFirst;
  // The start offset must be that of a header; the offsets met still count from the start of the
  // file, not from there.
  EXPECT_EQ(walk(file, 33), (std::vector<Met>{{ChainLink::Live, 33}, {ChainLink::Live, 65}}));
  EXPECT_EQ(walk(file, file.size()), std::vector<Met>{});
}

struct Type20Case {
  const char* name;
  std::vector<std::pair<uint16_t, uint16_t>> types;  // main, minor, in chain order
  std::vector<Type20Role> roles;
};
void PrintTo(const Type20Case& c, std::ostream* os) { *os << c.name; }

class Type20 : public ::testing::TestWithParam<Type20Case> {};

TEST_P(Type20, FirstStaysLaterOnesGo) {
  // One rule object serves the whole case, because each answer depends on the types it has met
  // before.
  RepeatedType20 rule;
  std::vector<Type20Role> roles;
  for (auto [mainType, minorType] : GetParam().types) roles.push_back(rule.meet(mainType, minorType));
  EXPECT_EQ(roles, GetParam().roles);
}

using R = Type20Role;

// Only main type 20 with minor type 0 counts. Other pairs answer Other and do not use up First, so
// {20, 0} is still First after two {20, 1}.
INSTANTIATE_TEST_SUITE_P(
    Rule, Type20,
    ::testing::Values(
        Type20Case{"NoType20", {{3, 0}, {26, 0}, {2, 20}}, {R::Other, R::Other, R::Other}},
        Type20Case{"OneStays", {{20, 0}}, {R::First}},
        Type20Case{"ThreeInAFile", {{20, 0}, {3, 0}, {20, 0}, {20, 0}}, {R::First, R::Other, R::Repeat, R::Repeat}},
        Type20Case{"MinorType1IsNeverTouched", {{20, 1}, {20, 1}, {20, 0}, {20, 1}},
                   {R::Other, R::Other, R::First, R::Other}},
        Type20Case{"MainType0With20AsMinor", {{0, 20}, {20, 0}}, {R::Other, R::First}}),
    [](const ::testing::TestParamInfo<Type20Case>& p) { return std::string(p.param.name); });

// The memory of a type 20 already met lives in the object, so each file needs its own.
TEST(RepeatedType20, EveryFileStartsAfresh) {
  RepeatedType20 first;
  EXPECT_EQ(first.meet(20, 0), Type20Role::First);
  EXPECT_EQ(first.meet(20, 0), Type20Role::Repeat);
  RepeatedType20 next;
  EXPECT_EQ(next.meet(20, 0), Type20Role::First);
}

}  // namespace
}  // namespace tarvelin
