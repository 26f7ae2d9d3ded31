/*
 * Walks a container by offsets alone: readHeader must succeed first, to place position_ on the
 * first block, and each nextBlock then selects the data that readData hands out piece by piece.
 */
#include "packets/compressed_container.h"

#include <algorithm>
#include <array>

#include "common/le.h"

namespace tarvelin {

bool isCompressedPacketFile(const uint8_t* firstFour, size_t length) {
  return length >= 4 && getU16({firstFour, 4}, 0) == 0xFFFE && getU16({firstFour, 4}, 2) == 0xFFFE;
}

bool ContainerReader::readHeader() {
  std::array<uint8_t, kContainerHeaderSize> head{};
  if (readAt_(0, head) != head.size()) return fail(ContainerFault::HeaderCutShort);
  extra_ = getU16(head, 4);
  position_ = kContainerHeaderSize + uint64_t{extra_};
  if (position_ > total_) return fail(ContainerFault::HeaderPastEnd);
  return true;
}

bool ContainerReader::nextBlock() {
  unread_ = 0;
  if (fault_ != ContainerFault::None || position_ >= total_) return false;
  std::array<uint8_t, kContainerBlockHeaderSize> head{};
  if (readAt_(position_, head) != head.size()) return fail(ContainerFault::BlockHeaderCutShort);
  block_.offset = position_;
  block_.method = head[0];
  block_.length = getU32(head, 1);
  // Failing here leaves position_ on this header and unread_ at zero, so readData returns nothing
  // for the block.
  if (block_.end() > total_) return fail(ContainerFault::BlockPastEnd);
  readOffset_ = block_.dataOffset();
  unread_ = block_.length;
  // Taken from the block header, not from readOffset_, so data left unread cannot shift the walk:
  // offset 6 with length 10 gives 21.
  position_ = block_.end();
  return true;
}

size_t ContainerReader::readData(std::span<uint8_t> out) {
  size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), unread_));
  size_t got = n ? std::min(readAt_(readOffset_, out.first(n)), n) : 0;
  readOffset_ += got;
  unread_ -= got;
  return got;
}

}  // namespace tarvelin
