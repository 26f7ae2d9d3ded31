// The host's network data as the run holds it: the sub-boards of SUBS.DAT,
// the in-memory record beside each, the network memberships, the hosted
// index, the call-out count and the selected network's system directory.
// Plain data only; the operations that build and query these tables live in
// sub_boards.h, subscriber_lists.h and system_directory.h. This header does
// not know the run context, which holds one `HostData` by value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/le.h"
#include "common/sub_type_name.h"

namespace tarvelin {

// One record of SUBS.DAT, kept as the file holds it; the fields the program
// reads are decoded from the bytes on demand.
struct SubBoardRecord {
  static constexpr size_t kSize = 63;
  std::array<uint8_t, kSize> bytes{};

  // Index into the network table of the sub-board's network; meaningful only
  // when bit 7 of `netFlags` is set.
  int8_t netIndex() const { return static_cast<int8_t>(bytes[40]); }
  uint8_t boardFlags() const { return bytes[53]; }
  // Bit 7 set: `netIndex` names the network; clear: the network is index 0.
  uint8_t netFlags() const { return bytes[54]; }
  // Numeric sub-type in that network; 0 when the sub-board is not networked.
  uint16_t netType() const { return getU16(bytes, 61); }
  // The sub-board's name as the board shows it: DOS text in bytes 0-39, up
  // to the first NUL (byte 40 is the network index). The run never reads
  // it; the viewer names the sub-types with it.
  std::string name() const { return getText(bytes, 0, 40); }

  static SubBoardRecord decode(std::span<const uint8_t> record) {
    SubBoardRecord r;
    for (size_t i = 0; i < kSize; ++i) r.bytes[i] = record[i];
    return r;
  }
};

// One network membership of a sub-board.
struct SubNetEntry {
  uint32_t flags = 0;         // SUBS.XTR: third word; SUBS.DAT form: 1 = ALLOW.NET, 2 = SUBS.PUB
  int16_t networkIndex = 0;   // into the network table
  uint16_t typeNumber = 0;    // numeric sub-type, 0 when the type is not a number
  uint16_t hostSystem = 0;    // the hosting system; 0 = this system hosts it
  uint16_t trailingNumber = 0;
  std::string typeName;       // at most 7 characters; the canonical decimal form when typeNumber != 0
  uint32_t subBoard = 0;      // the sub-board (position in SUBS.DAT) the membership belongs to
};

// The record kept beside each sub-board, same position.
struct SubExtra {
  uint32_t flags = 0;        // value of its "#" line in SUBS.XTR
  std::string description;   // text of its "@" line, at most 60 characters
  uint32_t membershipCount = 0;
  // Where its memberships start in `HostData::membershipOrder`.
  uint32_t firstMembership = 0;
};

// One record of a network's BBSDATA.NET: the fields the program reads. The
// record's other bytes stay in the directory's image.
struct SystemRecord {
  static constexpr size_t kSize = 68;
  static constexpr uint16_t kNoRoute = 0xFFFF;
  uint16_t systemNumber = 0;  // offset 0
  uint16_t nextHop = 0;       // offset 60: the neighbour it is reached through; 0xFFFF = no route
  uint16_t hopCount = 0;      // offset 62: 1 = a direct neighbour

  // The text fields of a record as the file holds them, DOS text up to the
  // first NUL: the system's phone number (bytes 2-14) and its name (bytes
  // 15-54). The run never reads them; the viewer names the systems with
  // them.
  static std::string phoneOf(std::span<const uint8_t> record) { return getText(record, 2, 13); }
  static std::string nameOf(std::span<const uint8_t> record) { return getText(record, 15, 40); }

  static SystemRecord decode(std::span<const uint8_t> record) {
    SystemRecord r;
    r.systemNumber = getU16(record, 0);
    r.nextHop = getU16(record, 60);
    r.hopCount = getU16(record, 62);
    return r;
  }
};

// The selected network's BBSDATA.NET, loaded by the first lookup.
struct SystemDirectory {
  // The file's whole records as read, and their decoded fields. Lookups
  // touch only the small decoded records, so a large directory stays in
  // cache.
  std::vector<uint8_t> image;
  std::vector<SystemRecord> records;
  // For every system number, the position of its first record that has a
  // route, or -1; empty while no directory is held.
  std::vector<int32_t> byNumber;
  // For every system number, what classification asks of that same record
  // in one word (systemRoute): 0 when it has none; else kRouted, kNeighbour
  // when its hop count is 1, and its next hop in the low 16 bits. Empty
  // while no directory is held.
  static constexpr uint32_t kRouted = 1u << 16;
  static constexpr uint32_t kNeighbour = 1u << 17;
  std::vector<uint32_t> routeByNumber;
  // The network the directory was last loaded for; none before.
  std::optional<int16_t> loadedFor;

  // The bytes of record `at` as the file holds them.
  std::span<const uint8_t> recordBytes(size_t at) const {
    return std::span<const uint8_t>(image).subspan(at * SystemRecord::kSize, SystemRecord::kSize);
  }
};

// The memberships of one sub-board, in the order their lines were read.
class MembershipRange {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = SubNetEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const SubNetEntry*;
    using reference = const SubNetEntry&;

    iterator() = default;
    iterator(const std::vector<SubNetEntry>* table, const uint32_t* at) : table_(table), at_(at) {}
    const SubNetEntry& operator*() const { return (*table_)[*at_]; }
    const SubNetEntry* operator->() const { return &(*table_)[*at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }
    bool operator!=(const iterator& other) const { return at_ != other.at_; }

    iterator operator++(int) {
      iterator was = *this;
      ++at_;
      return was;
    }

   private:
    const std::vector<SubNetEntry>* table_ = nullptr;
    const uint32_t* at_ = nullptr;
  };

  MembershipRange(const std::vector<SubNetEntry>& table, std::span<const uint32_t> positions)
      : table_(&table), positions_(positions) {}
  iterator begin() const { return {table_, positions_.data()}; }
  iterator end() const { return {table_, positions_.data() + positions_.size()}; }
  size_t size() const { return positions_.size(); }
  bool empty() const { return positions_.empty(); }
  const SubNetEntry& operator[](size_t i) const { return (*table_)[positions_[i]]; }

 private:
  const std::vector<SubNetEntry>* table_;
  std::span<const uint32_t> positions_;
};

struct HostData {
  // SUBS.DAT, one record per sub-board; a sub-board's number is its position.
  std::vector<SubBoardRecord> subBoards;
  // One per sub-board, same position.
  std::vector<SubExtra> subExtras;
  // Every membership, in the order made (the table order that lookups use).
  std::vector<SubNetEntry> memberships;
  // Positions in `memberships`, grouped by sub-board in ascending order and
  // within a sub-board in table order; each SubExtra names its run here.
  std::vector<uint32_t> membershipOrder;
  // (network index, numeric sub-type) -> position of the first membership of
  // that pair in table order; sub-type 0 is never entered.
  std::unordered_map<uint32_t, uint32_t> membershipByKey;
  // Sub-boards of which this system is the host in some network, ascending.
  std::vector<uint32_t> hostedIndex;
  // (network index, sub-type name) -> the first sub-board of `hostedIndex`
  // with a membership hosted here (host 0) in that network under that name:
  // classification looks up a post to this system alone here instead of
  // searching every hosted sub-board. Built with the hosted index.
  struct HostedTypeKey {
    int16_t networkIndex = 0;
    SubTypeName name;
    bool operator==(const HostedTypeKey&) const = default;
  };
  struct HostedTypeHash {
    size_t operator()(const HostedTypeKey& k) const {
      return std::hash<uint64_t>{}(k.name.word() * 0x9E3779B97F4A7C15u + static_cast<uint16_t>(k.networkIndex));
    }
  };
  std::unordered_map<HostedTypeKey, uint32_t, HostedTypeHash> hostedByType;
  // Entries of the selected network's CALLOUT.NET ("@" bytes).
  size_t callOutCount = 0;
  SystemDirectory directory;

  static uint32_t membershipKey(int16_t networkIndex, uint16_t typeNumber) {
    return (static_cast<uint32_t>(static_cast<uint16_t>(networkIndex)) << 16) | typeNumber;
  }

  // The memberships of sub-board `sub`; empty when it has none or when the
  // SubExtra table is not (or no longer) held.
  MembershipRange membershipsOf(size_t sub) const {
    if (sub >= subExtras.size()) return {memberships, {}};
    const SubExtra& e = subExtras[sub];
    return {memberships, std::span<const uint32_t>(membershipOrder).subspan(e.firstMembership,
                                                                            e.membershipCount)};
  }
};

}  // namespace tarvelin
