// The packet header: its byte layout and the validation rule, each of its
// bounds a named fault.
#include <gtest/gtest.h>

#include "packets/packet_header.h"
#include "support/case_name.h"
#include "support/packet_builder.h"

namespace tarvelin {
namespace {

using testing::Pk;

// Checks that packet headers decode from and encode to the same 24 bytes, and that the validation
// rule reports exactly the expected faults. Each rule case starts from a valid mail packet,
// changes some fields through with(), and is turned into bytes and decoded again before it is
// judged. The fault set and both forms of isValidPacketHeader() must then agree on whether the
// header is valid.
std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

TEST(PacketHeader, DecodesLittleEndianFieldsInOrder) {
  // Each byte holds its own position counted from 1, so a field read from the wrong place or in
  // the wrong byte order gives a different number. The first two bytes, 01 02, must become 0x0201.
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
  // Starts at byte 14, which is not a multiple of four, as the seven 16-bit fields before it leave
  // no padding.
  EXPECT_EQ(h.timeStamp, 0x1211100Fu);
  EXPECT_EQ(h.length, 0x16151413u);
  EXPECT_EQ(h.reserved, 0x1817);
  auto back = encodePacketHeader(h);
  // Encoding must give back the raw bytes, the reserved field included.
  EXPECT_TRUE(std::equal(back.begin(), back.end(), raw));
}

TEST(PacketHeader, SpanCountsHeaderListAndBody) {
  PacketHeader h;
  h.listCount = 4096;
  h.length = 0xFFFFFFFFu;
  // 4096 entries of two bytes make 8192. In 32 bits the sum would wrap round to 8215.
  EXPECT_EQ(h.span(), 24u + 8192u + 0xFFFFFFFFull);  // no wrap in 32 bits
}

// A header, the faults the rule finds in it, and so whether it can stand in
// a chain: valid exactly when it has no fault.
struct FaultCase {
  const char* name;
  Pk header;
  // The order does not matter, as the faults are gathered into a set; an empty list means the
  // header is valid.
  std::vector<HeaderFault> faults;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Takes a plain function pointer, so the lambdas passed in cannot capture. The base packet has no
// fault, as PlainMailPacket shows, so a fault in a case comes from the fields it changes.
Pk with(void (*change)(Pk&)) {
  Pk p = testing::mailPacket(2, 0);
  change(p);
  return p;
}

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, FollowTheRule) {
  auto raw = bytesOf(testing::packetHeader(GetParam().header));
  HeaderFaults found = headerFaults(decodePacketHeader(raw));
  HeaderFaults expected;
  for (HeaderFault f : GetParam().faults) expected.add(f);
  // Going through the faults one by one makes a failure name the fault that differs; the
  // comparison of the whole sets follows.
  for (size_t i = 0; i < kHeaderFaultCount; ++i) {
    auto f = static_cast<HeaderFault>(i);
    EXPECT_EQ(found.has(f), expected.has(f)) << "fault " << i;
  }
  EXPECT_EQ(found, expected);
  const bool valid = GetParam().faults.empty();
  EXPECT_EQ(found.none(), valid);
  EXPECT_EQ(isValidPacketHeader(decodePacketHeader(raw)), valid);
  // The form that takes raw bytes has to give the same answer as the one that takes a decoded
  // header.
  EXPECT_EQ(isValidPacketHeader(std::span<const uint8_t>(raw)), valid);
}

using F = HeaderFault;

// Most bounds come as a pair, the last value allowed and the first refused: 32767 and 32768 for
// units, 4096 and 4097 for the list, 64 and 65 for the main type. Length 0x10001 has 1 in its low
// 16 bits, so it would pass if only those were looked at. Main type 0xFFFF, a deleted packet, is
// free of the length and main type limits but not of those on units, list and sender. System 0 is
// a valid destination only with a list.
INSTANTIATE_TEST_SUITE_P(
    Rule, Faults,
    ::testing::Values(
        FaultCase{"PlainMailPacket", with([](Pk&) {}), {}},
        FaultCase{"ToUnit32767", with([](Pk& p) { p.toUnit = 32767; }), {}},
        FaultCase{"ToUnit32768", with([](Pk& p) { p.toUnit = 32768; }), {F::ToUnitTooLarge}},
        FaultCase{"FromUnit32767", with([](Pk& p) { p.fromUnit = 32767; }), {}},
        FaultCase{"FromUnit32768", with([](Pk& p) { p.fromUnit = 32768; }), {F::FromUnitTooLarge}},
        FaultCase{"ListCount4096", with([](Pk& p) { p.listCount = 4096; }), {}},
        FaultCase{"ListCount4097", with([](Pk& p) { p.listCount = 4097; }), {F::TooManyDestinations}},
        FaultCase{"Length32767", with([](Pk& p) { p.length = 32767; }), {}},
        FaultCase{"Length32768Type3", with([](Pk& p) { p.mainType = 3; p.length = 32768; }), {F::BodyTooLong}},
        FaultCase{"Length65536Type3", with([](Pk& p) { p.mainType = 3; p.length = 65536; }), {F::BodyTooLong}},
        FaultCase{"Length0x10001", with([](Pk& p) { p.length = 0x10001; }), {F::BodyTooLong}},
        FaultCase{"DeletedLength65536", with([](Pk& p) { p.mainType = 0xFFFF; p.length = 65536; }), {}},
        FaultCase{"DeletedLength0xFFFFFFFF", with([](Pk& p) { p.mainType = 0xFFFF; p.length = 0xFFFFFFFFu; }), {}},
        FaultCase{"DeletedAnyMinorType", with([](Pk& p) { p.mainType = 0xFFFF; p.minorType = 0xFFFF; }), {}},
        FaultCase{"DeletedListCount4097", with([](Pk& p) { p.mainType = 0xFFFF; p.listCount = 4097; }),
                  {F::TooManyDestinations}},
        FaultCase{"DeletedToUnit32768", with([](Pk& p) { p.mainType = 0xFFFF; p.toUnit = 32768; }),
                  {F::ToUnitTooLarge}},
        FaultCase{"DeletedFromSystem0", with([](Pk& p) { p.mainType = 0xFFFF; p.fromSystem = 0; }), {F::NoSender}},
        FaultCase{"MainType64", with([](Pk& p) { p.mainType = 64; }), {}},
        FaultCase{"MainType65", with([](Pk& p) { p.mainType = 65; }), {F::MainTypeTooLarge}},
        FaultCase{"MainType0xFFFE", with([](Pk& p) { p.mainType = 0xFFFE; }), {F::MainTypeTooLarge}},
        FaultCase{"MainType0", with([](Pk& p) { p.mainType = 0; }), {F::NoMainType}},
        FaultCase{"MainType1", with([](Pk& p) { p.mainType = 1; }), {}},
        FaultCase{"MinorType0xFFFF", with([](Pk& p) { p.minorType = 0xFFFF; }), {}},
        FaultCase{"FromSystem0", with([](Pk& p) { p.fromSystem = 0; }), {F::NoSender}},
        FaultCase{"NoListToSystem0", with([](Pk& p) { p.toSystem = 0; }), {F::NoDestination}},
        FaultCase{"ListOf1ToSystem0", with([](Pk& p) { p.toSystem = 0; p.listCount = 1; }), {}},
        FaultCase{"ManyAtOnce",
                  with([](Pk& p) {
                    // Six faults in one header show that the rule does not stop at the first one.
                    // Main type 99 is out of range but not the deleted mark, so the length limit
                    // still applies.
                    p.toUnit = 40000;
                    p.fromUnit = 32768;
                    p.listCount = 5000;
                    p.mainType = 99;
                    p.length = 40000;
                    p.fromSystem = 0;
                  }),
                  {F::ToUnitTooLarge, F::FromUnitTooLarge, F::TooManyDestinations, F::BodyTooLong,
                   F::MainTypeTooLarge, F::NoSender}},
        FaultCase{"AllZero", Pk{0, 0, 0, 0, 0, 0, {}, "", 0, 0, {}, {}}, {F::NoSender, F::NoDestination, F::NoMainType}}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tarvelin
