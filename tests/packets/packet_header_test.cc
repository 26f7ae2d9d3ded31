// The packet header: its byte layout and the validation rule with each of its
// bounds.
#include <gtest/gtest.h>

#include "packets/packet_header.h"
#include "support/case_name.h"
#include "support/packet_builder.h"

namespace tarvelin {
namespace {

using testing::Pk;

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

TEST(PacketHeader, DecodesLittleEndianFieldsInOrder) {
  const uint8_t raw[24] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                           0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
  PacketHeader h = decodePacketHeader(raw);
  EXPECT_EQ(h.toSystem, 0x0201);
  EXPECT_EQ(h.toUnit, 0x0403);
  EXPECT_EQ(h.fromSystem, 0x0605);
  EXPECT_EQ(h.fromUnit, 0x0807);
  EXPECT_EQ(h.mainType, 0x0A09);
  EXPECT_EQ(h.minorType, 0x0C0B);
  EXPECT_EQ(h.listCount, 0x0E0D);
  EXPECT_EQ(h.timeStamp, 0x1211100Fu);
  EXPECT_EQ(h.length, 0x16151413u);
  EXPECT_EQ(h.reserved, 0x1817);
  auto back = encodePacketHeader(h);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), raw));
}

TEST(PacketHeader, SpanCountsHeaderListAndBody) {
  PacketHeader h;
  h.listCount = 4096;
  h.length = 0xFFFFFFFFu;
  EXPECT_EQ(h.span(), 24u + 8192u + 0xFFFFFFFFull);  // no wrap in 32 bits
}

struct ValidityCase {
  const char* what;
  Pk header;
  bool valid;
};

Pk with(void (*change)(Pk&)) {
  Pk p = testing::mailPacket(2, 0);
  change(p);
  return p;
}

class Validity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(Validity, FollowsTheRule) {
  auto raw = bytesOf(testing::packetHeader(GetParam().header));
  EXPECT_EQ(isValidPacketHeader(decodePacketHeader(raw)), GetParam().valid) << GetParam().what;
  EXPECT_EQ(isValidPacketHeader(std::span<const uint8_t>(raw)), GetParam().valid) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Rule, Validity,
    ::testing::Values(
        ValidityCase{"plain mail packet", with([](Pk&) {}), true},
        ValidityCase{"toUnit 32767", with([](Pk& p) { p.toUnit = 32767; }), true},
        ValidityCase{"toUnit 32768", with([](Pk& p) { p.toUnit = 32768; }), false},
        ValidityCase{"fromUnit 32767", with([](Pk& p) { p.fromUnit = 32767; }), true},
        ValidityCase{"fromUnit 32768", with([](Pk& p) { p.fromUnit = 32768; }), false},
        ValidityCase{"listCount 4096", with([](Pk& p) { p.listCount = 4096; }), true},
        ValidityCase{"listCount 4097", with([](Pk& p) { p.listCount = 4097; }), false},
        ValidityCase{"length 32767", with([](Pk& p) { p.length = 32767; }), true},
        ValidityCase{"length 32768, type 3", with([](Pk& p) { p.mainType = 3; p.length = 32768; }), false},
        ValidityCase{"length 65536, type 3", with([](Pk& p) { p.mainType = 3; p.length = 65536; }), false},
        ValidityCase{"length 0x10000 + 1", with([](Pk& p) { p.length = 0x10001; }), false},
        ValidityCase{"deleted, length 65536", with([](Pk& p) { p.mainType = 0xFFFF; p.length = 65536; }), true},
        ValidityCase{"deleted, length 0xFFFFFFFF", with([](Pk& p) { p.mainType = 0xFFFF; p.length = 0xFFFFFFFFu; }), true},
        ValidityCase{"deleted, any minor type", with([](Pk& p) { p.mainType = 0xFFFF; p.minorType = 0xFFFF; }), true},
        ValidityCase{"deleted, listCount 4097", with([](Pk& p) { p.mainType = 0xFFFF; p.listCount = 4097; }), false},
        ValidityCase{"deleted, toUnit 32768", with([](Pk& p) { p.mainType = 0xFFFF; p.toUnit = 32768; }), false},
        ValidityCase{"deleted, fromSystem 0", with([](Pk& p) { p.mainType = 0xFFFF; p.fromSystem = 0; }), false},
        ValidityCase{"mainType 64", with([](Pk& p) { p.mainType = 64; }), true},
        ValidityCase{"mainType 65", with([](Pk& p) { p.mainType = 65; }), false},
        ValidityCase{"mainType 0xFFFE", with([](Pk& p) { p.mainType = 0xFFFE; }), false},
        ValidityCase{"mainType 0", with([](Pk& p) { p.mainType = 0; }), false},
        ValidityCase{"mainType 1", with([](Pk& p) { p.mainType = 1; }), true},
        ValidityCase{"minorType 0xFFFF", with([](Pk& p) { p.minorType = 0xFFFF; }), true},
        ValidityCase{"fromSystem 0", with([](Pk& p) { p.fromSystem = 0; }), false},
        ValidityCase{"no list, toSystem 0", with([](Pk& p) { p.toSystem = 0; }), false},
        ValidityCase{"list of 1, toSystem 0", with([](Pk& p) { p.toSystem = 0; p.listCount = 1; }), true},
        ValidityCase{"all zero", Pk{0, 0, 0, 0, 0, 0, {}, "", 0, 0, {}, {}}, false}),
    [](const ::testing::TestParamInfo<ValidityCase>& p) { return testing::caseName(p.param.what); });

}  // namespace
}  // namespace tarvelin
