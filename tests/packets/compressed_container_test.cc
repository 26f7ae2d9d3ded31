// The container of a compressed packet file read block by block: where each
// block lies, what ends the container, and each way it can be damaged.
#include "packets/compressed_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_host.h"

namespace tarvelin {
namespace {

using testing::u16le;
using testing::u32le;

// Builds container files in memory, walks them with ContainerReader and checks where each block
// lies, which fault ended the walk and how much data could be read. container() and block() lay
// out the bytes, and readerOf() serves them through a read callback. Each walk calls readHeader()
// first, then nextBlock() for each block, and readData() only inside the block that nextBlock()
// last entered. The table-driven cases cover whole walks, while the single tests look at the
// reader's state after damage or a partial read.
std::string container(const std::string& extra, const std::string& blocks) {
  return u16le(0xFFFE) + u16le(0xFFFE) + u16le(static_cast<uint16_t>(extra.size())) + extra + blocks;
}
// The length field is taken from the data, so a block built here is honest about its size: five
// header bytes plus the data, 8 bytes for "abc". Cases with a false length spell out the header by
// hand or cut the result.
std::string block(uint8_t method, const std::string& data) {
  return std::string(1, static_cast<char>(method)) + u32le(static_cast<uint32_t>(data.size())) + data;
}

// A reader over bytes in memory; `readable` cuts what reads can reach, for a
// file that cannot be read to its end.
ContainerReader readerOf(const std::string& bytes, size_t readable = SIZE_MAX) {
  // The callback holds `bytes` by reference, so the string must outlive the reader. The size
  // passed along is the full one even when `readable` is smaller.
  return ContainerReader(
      [&bytes, readable](uint64_t offset, std::span<uint8_t> out) -> size_t {
        size_t end = std::min(bytes.size(), readable);
        // Has to come before the subtraction below, which would wrap for an offset past the end.
        if (offset >= end) return 0;
        size_t n = std::min<size_t>(out.size(), end - static_cast<size_t>(offset));
        std::memcpy(out.data(), bytes.data() + offset, n);
        return n;
      },
      bytes.size());
}

struct Block {
  uint64_t offset;
  uint8_t method;
  uint32_t length;
  bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Block& b) {
  // Without the widening to unsigned, the stream would print the method as a character.
  return os << "{" << b.offset << ", " << unsigned{b.method} << ", " << b.length << "}";
}

struct ContainerCase {
  const char* name;
  std::string file;
  // Compared only when readHeader() succeeds.
  uint16_t extra;
  std::vector<Block> blocks;
  ContainerFault fault;
};
void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class Container : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(Container, ReadsBlockByBlock) {
  const ContainerCase& c = GetParam();
  ContainerReader reader = readerOf(c.file);
  std::vector<Block> blocks;
  // After a refused header the block list stays empty, and the fault is still compared below.
  if (reader.readHeader()) {
    EXPECT_EQ(reader.extraHeaderBytes(), c.extra);
    while (reader.nextBlock()) {
      blocks.push_back({reader.block().offset, reader.block().method, reader.block().length});
      EXPECT_EQ(reader.unreadData(), reader.block().length);
    }
    EXPECT_FALSE(reader.nextBlock());  // an ended reader stays ended
  }
  EXPECT_EQ(blocks, c.blocks);
  EXPECT_EQ(reader.fault(), c.fault);
}

using CF = ContainerFault;

// Offsets count from the start of the file: 6 header bytes, then the further ones, so ten of those
// put the first block at 16. In BlocksFollowOneAnother, 6 + 5 + 2 = 13 and 13 + 5 + 3 = 21; method
// 7 is accepted by the walk. BlockOneByteTooLong keeps 8 of 9 bytes, so a length of 4 meets 3
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Format, Container,
    ::testing::Values(
        ContainerCase{"NoBlocks", container("", ""), 0, {}, CF::None},
        ContainerCase{"FurtherHeaderBytesAreSkipped", container("0123456789", block(0, "abc")), 10, {{16, 0, 3}},
                      CF::None},
        ContainerCase{"HeaderBytesEndTheFile", container("0123", ""), 4, {}, CF::None},
        ContainerCase{"BlocksFollowOneAnother", container("", block(0, "ab") + block(1, "xyz") + block(7, "")), 0,
                      {{6, 0, 2}, {13, 1, 3}, {21, 7, 0}}, CF::None},
        ContainerCase{"HeaderCutShort", u16le(0xFFFE) + u16le(0xFFFE) + "\x01", 0, {}, CF::HeaderCutShort},
        ContainerCase{"HeaderPastTheEnd", u16le(0xFFFE) + u16le(0xFFFE) + u16le(50) + "abc", 50, {},
                      CF::HeaderPastEnd},
        ContainerCase{"BlockHeaderCutShort", container("", block(0, "abc") + std::string("\x00\x01", 2)), 0,
                      {{6, 0, 3}}, CF::BlockHeaderCutShort},
        ContainerCase{"BlockClaimsMoreThanTheFileHolds",
                      container("", block(0, "abc") + std::string(1, '\0') + u32le(0xFFFFFFFF) + "xy"), 0,
                      {{6, 0, 3}}, CF::BlockPastEnd},
        ContainerCase{"BlockOneByteTooLong", container("", block(1, "abcd").substr(0, 8)), 0, {}, CF::BlockPastEnd}),
    [](const ::testing::TestParamInfo<ContainerCase>& p) { return std::string(p.param.name); });

TEST(ContainerReader, DamageIsPlaced) {
  std::string cut = container("", block(0, "abc") + std::string("\x00\x01", 2));
  ContainerReader atHeader = readerOf(cut);
  ASSERT_TRUE(atHeader.readHeader());
  ASSERT_TRUE(atHeader.nextBlock());
  EXPECT_FALSE(atHeader.nextBlock());
  // 6 + 5 + 3 = 14: the position stays at the start of the header that was cut short.
  EXPECT_EQ(atHeader.position(), 14u);

  std::string claims = container("", block(0, "abc") + std::string(1, '\0') + u32le(0xFFFFFFFF) + "xy");
  ContainerReader pastEnd = readerOf(claims);
  ASSERT_TRUE(pastEnd.readHeader());
  ASSERT_TRUE(pastEnd.nextBlock());
  EXPECT_FALSE(pastEnd.nextBlock());
  // The refused block is still described by its own header, with the length it claims and its data
  // at 14 + 5 = 19, but none of that data is offered for reading.
  EXPECT_EQ(pastEnd.block().offset, 14u);
  EXPECT_EQ(pastEnd.block().length, 0xFFFFFFFFu);
  EXPECT_EQ(pastEnd.block().dataOffset(), 19u);
  EXPECT_EQ(pastEnd.unreadData(), 0u);
}

TEST(ContainerReader, DataIsReadWithinItsBlock) {
  std::string file = container("", block(0, "hello") + block(1, "world"));
  ContainerReader reader = readerOf(file);
  ASSERT_TRUE(reader.readHeader());
  ASSERT_TRUE(reader.nextBlock());
  std::string got(16, '\0');
  auto out = std::span<uint8_t>(reinterpret_cast<uint8_t*>(got.data()), got.size());
  EXPECT_EQ(reader.readData(out.first(2)), 2u);
  EXPECT_EQ(got.substr(0, 2), "he");
  EXPECT_EQ(reader.unreadData(), 3u);
  // The next block starts where the container puts it, whatever was left
  // unread of this one.
  ASSERT_TRUE(reader.nextBlock());
  // The buffer holds 16 bytes, so it is the block's end that stops the read at 5.
  EXPECT_EQ(reader.readData(out), 5u);
  EXPECT_EQ(got.substr(0, 5), "world");
  EXPECT_EQ(reader.readData(out), 0u);
  EXPECT_FALSE(reader.nextBlock());
  EXPECT_EQ(reader.fault(), ContainerFault::None);
}

TEST(ContainerReader, DataThatCannotBeReadEndsShort) {
  std::string file = container("", block(0, "hello"));
  // The file is 6 + 5 + 5 = 16 bytes and the data starts at 11. With reads stopping at 14, three
  // of the five bytes can be reached, although the size given to the reader still covers the whole
  // block.
  ContainerReader reader = readerOf(file, file.size() - 2);
  ASSERT_TRUE(reader.readHeader());
  ASSERT_TRUE(reader.nextBlock());
  uint8_t buf[16];
  EXPECT_EQ(reader.readData(buf), 3u);
  EXPECT_EQ(reader.readData(buf), 0u);
  // The two missing bytes stay counted as unread, which sets a failed read apart from a block read
  // to its end.
  EXPECT_EQ(reader.unreadData(), 2u);
}

}  // namespace
}  // namespace tarvelin
