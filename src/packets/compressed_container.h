// The compressed packet file's container, read block by block: the meter's
// expansion and the viewer's listing both go through this reader.
//
// The file starts with the two words 0xFFFE, then a u16 count of further
// header bytes, which are skipped. The blocks follow up to the end of the
// file, each a method byte (0: stored, anything else: imploded), a u32 data
// length and that many data bytes. The next block starts where its
// container puts it, whatever the data of the block before held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tarvelin {

inline constexpr size_t kContainerHeaderSize = 6;     // the two words and the count
inline constexpr size_t kContainerBlockHeaderSize = 5;  // the method byte and the data length

// True when the first four bytes of a file are the two words 0xFFFE.
bool isCompressedPacketFile(const uint8_t* firstFour, size_t length);

// Why a container cannot be read on.
enum class ContainerFault : uint8_t {
  None,
  HeaderCutShort,       // the file holds fewer than 6 bytes
  HeaderPastEnd,        // the further header bytes run past the end of the file
  BlockHeaderCutShort,  // a block header cannot be read whole
  BlockPastEnd,         // a block claims more data than the file holds
};

struct ContainerBlock {
  uint64_t offset = 0;  // of the block header
  uint8_t method = 0;   // 0: stored
  uint32_t length = 0;  // data bytes

  bool stored() const { return method == 0; }
  uint64_t dataOffset() const { return offset + kContainerBlockHeaderSize; }
  uint64_t end() const { return dataOffset() + length; }
};

class ContainerReader {
 public:
  // Reads up to out.size() bytes at an offset: the count read, less at the
  // end of the file or on a read error.
  using ReadAt = std::function<size_t(uint64_t offset, std::span<uint8_t> out)>;

  // A container of `total` bytes.
  ContainerReader(ReadAt readAt, uint64_t total) : readAt_(std::move(readAt)), total_(total) {}

  // Reads the container header: false, with fault(), when it is damaged.
  bool readHeader();
  // The further header bytes after the first 6.
  uint16_t extraHeaderBytes() const { return extra_; }

  // Moves to the next block: true with block() set and its data ready to be
  // read; false at the end of the file (no fault) or at damage (fault()).
  // For a block that claims more than the file holds, block() is that block.
  bool nextBlock();
  const ContainerBlock& block() const { return block_; }

  // Reads up to out.size() data bytes of the block in hand, never past its
  // end: the count read, 0 once its data is used up or cannot be read.
  size_t readData(std::span<uint8_t> out);
  uint64_t unreadData() const { return unread_; }

  ContainerFault fault() const { return fault_; }
  // The offset of the next block header, or of the one that failed.
  uint64_t position() const { return position_; }
  uint64_t total() const { return total_; }

 private:
  bool fail(ContainerFault fault) {
    fault_ = fault;
    return false;
  }

  ReadAt readAt_;
  uint64_t total_;
  uint16_t extra_ = 0;
  uint64_t position_ = 0;
  ContainerBlock block_;
  uint64_t readOffset_ = 0;  // the next data byte of the block in hand
  uint64_t unread_ = 0;      // its data bytes not yet read
  ContainerFault fault_ = ContainerFault::None;
};

}  // namespace tarvelin
