// The chain of packets in a packet file, as every walk over it follows it:
// the meter's two walks and the viewer's listing.
//
// A chain starts at offset 0. Each header is followed by its packet's
// destination list and body, and the next header comes right after them.
// Offsets are 64 bits wide: a packet that ends past the end of the file ends
// the chain, it never wraps back into the file. The chain ends when the next
// header's offset reaches or passes the end of the file; a last packet that
// runs past the end is still taken as a packet. A header of which the file
// holds fewer than 24 bytes ends the chain as damage: the file ends inside a
// header. A header that breaks the header rule is invalid, and the walk stays
// on it until the caller repairs it or moves on. A valid header is deleted
// when its main type is 0xFFFF and live otherwise.
//
// Everything here is inline and allocates nothing: the meter's walks run it
// once per packet of files of hundreds of megabytes.
#pragma once

#include <cstdint>
#include <span>

#include "packets/packet_header.h"

namespace tarvelin {

// What a walk meets at a header's offset.
enum class ChainLink : uint8_t {
  Live,
  Deleted,
  Invalid,         // breaks the header rule: `faults` says how
  HeaderCutShort,  // the file ends inside this header; the chain ends here
};

struct ChainEntry {
  ChainLink link = ChainLink::Live;
  uint64_t offset = 0;   // of the header
  PacketHeader header;   // as read; not set for HeaderCutShort
  HeaderFaults faults;   // of an invalid header

  uint64_t listOffset() const { return offset + kPacketHeaderSize; }
  // Where the packet ends and the next header begins.
  uint64_t end() const { return offset + header.span(); }
};

// A walk's position on the chain of a file of `length` bytes. `HeaderAt` is
// called with an offset below the length and returns the 24 header bytes
// there, or fewer (an empty span will do) when the file does not hold them.
template <class HeaderAt>
class PacketChain {
 public:
  PacketChain(HeaderAt headerAt, uint64_t length, uint64_t offset = 0)
      : headerAt_(headerAt), length_(length), offset_(offset) {}

  // The entry at the walk's position into `entry`; false when the chain has
  // ended. Past a live or a deleted packet the position moves to the next
  // header. On an invalid header it stays: the next call reads the header
  // there again (after a repair) unless resumeAt moves the walk on. A header
  // cut short ends the chain once it has been returned.
  bool next(ChainEntry& entry) {
    if (offset_ >= length_) return false;
    std::span<const uint8_t> raw = headerAt_(offset_);
    entry.offset = offset_;
    if (raw.size() < kPacketHeaderSize) {
      entry.link = ChainLink::HeaderCutShort;
      offset_ = length_;
      return true;
    }
    decodePacketHeaderInto(raw, entry.header);
    entry.faults = headerFaults(entry.header);
    if (!entry.faults.none()) {
      entry.link = ChainLink::Invalid;
      return true;
    }
    entry.link = entry.header.deleted() ? ChainLink::Deleted : ChainLink::Live;
    offset_ += entry.header.span();
    return true;
  }

  // Moves the walk to the header at `offset`: where a recovery search found
  // the next packet.
  void resumeAt(uint64_t offset) { offset_ = offset; }

  uint64_t offset() const { return offset_; }
  uint64_t length() const { return length_; }

 private:
  HeaderAt headerAt_;
  const uint64_t length_;
  uint64_t offset_;
};

// The repeated-type-20 rule. Of the live packets of main type 20 and minor
// type 0 a file keeps the first one; every later one, in chain order, is
// turned into a deleted packet in place. Every file starts afresh.
inline constexpr bool isType20Minor0(uint16_t mainType, uint16_t minorType) {
  return mainType == 20 && minorType == 0;
}

enum class Type20Role : uint8_t {
  Other,   // not of main type 20 and minor type 0
  First,   // the first such packet of the file: it stays
  Repeat,  // a later one: it becomes a deleted packet
};

class RepeatedType20 {
 public:
  // The role of the next live packet of the file, met in chain order.
  Type20Role meet(uint16_t mainType, uint16_t minorType) {
    if (!isType20Minor0(mainType, minorType)) return Type20Role::Other;
    if (seen_) return Type20Role::Repeat;
    seen_ = true;
    return Type20Role::First;
  }

 private:
  bool seen_ = false;
};

}  // namespace tarvelin
