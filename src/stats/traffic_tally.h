// What one packet file adds to the day's traffic, gathered while the first
// walk over its chain classifies the posts, and added to the daily tables
// (addTally) once that walk has found the file whole. A file the walk stops
// on (it ends inside a header) adds nothing, as before any count was taken.
// Adding a file's tally gives the tables exactly what recording each post in
// turn gives them: counts summed (wrapping), a sub-type's dest the one of its
// latest post, the same keys.
//
// The tally is reused from file to file: clear() keeps its memory, so that
// counting a post allocates nothing once the file's keys are in.
#pragma once

#include <cstdint>
#include <vector>

#include "common/short_key.h"
#include "platform/platform.h"
#include "core/network_view.h"
#include "stats/daily_state.h"

namespace tarvelin {

class TrafficTally {
 public:
  // One post of the sub-type whose shortTextKey is `key` (a name of at most
  // 7 characters) whose destination was `dest`. Inline, as every counted
  // post comes here.
  void subTypePostKey(uint64_t key, uint8_t dest) {
    if (2 * (subTypes_.size() + 1) > slotKey_.size()) grow();
    size_t at = slotFor(key);
    if (slotKey_[at] != 0) {
      SubType& s = subTypes_[slotAt_[at]];
      ++s.count;
      s.dest = dest;
      return;
    }
    addSubType(key, dest, at);
  }
  // One post of `bytes` bytes charged to `system`, as through traffic when
  // `through` is set and as local traffic otherwise.
  void systemPost(uint16_t system, uint32_t bytes, bool through);

  // Charges for many systems in a row (one post's destination list), with
  // the tables' addresses held in locals instead of read again through the
  // tally for every charge: the same counts as systemPost, and the same
  // tables taken at the same moments. While one is in use, nothing else may
  // change the tally.
  class SystemCharges {
   public:
    explicit SystemCharges(TrafficTally& tally)
        : tally_(tally),
          at_(tally.systemAt_.empty() ? nullptr : tally.systemAt_.data()),
          records_(tally.systems_.data()) {}
    void post(uint16_t system, uint32_t bytes, bool through) {
      if (at_ == nullptr) [[unlikely]] {
        tally_.systemAt_.assign(65536, -1);
        at_ = tally_.systemAt_.data();
      }
      int32_t at = at_[system];
      if (at < 0) [[unlikely]] {
        tally_.addSystem(system, at_[system]);
        at = at_[system];
        records_ = tally_.systems_.data();
      }
      SystemTrafficRecord& r = records_[static_cast<size_t>(at)];
      if (through) {
        r.thruPosts += 1;
        r.thruBytes += bytes;
      } else {
        r.localPosts += 1;
        r.localBytes += bytes;
      }
    }

   private:
    TrafficTally& tally_;
    int32_t* at_;
    SystemTrafficRecord* records_;
  };

  bool empty() const { return subTypes_.empty() && systems_.empty(); }
  void clear();

  struct SubType {
    uint64_t key;    // shortTextKey of the name
    uint32_t count;  // posts; added into the table's 16-bit count, wrapping
    uint8_t dest;    // of the latest post
  };
  // In the order the keys first came.
  const std::vector<SubType>& subTypes() const { return subTypes_; }
  const std::vector<SystemTrafficRecord>& systems() const { return systems_; }

 private:
  // Where each sub-type key stands in subTypes_: an open-addressed table
  // (a power of two of slots, probed in turn, at most half full), as a
  // post's lookup is the hot path with logging on. A slot holds key + 1, or
  // 0 when free; keys are below 2^59, so key + 1 never wraps to 0.
  size_t slotFor(uint64_t key) const {
    const size_t mask = slotKey_.size() - 1;
    size_t at = static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 32) & mask;
    while (slotKey_[at] != 0 && slotKey_[at] != key + 1) at = (at + 1) & mask;
    return at;
  }
  void grow();
  // A sub-type's first post in the file, into the free slot `at`.
  void addSubType(uint64_t key, uint8_t dest, size_t at);
  // A system's first charge in the file: its record, at `at`.
  void addSystem(uint16_t system, int32_t& at);

  std::vector<SubType> subTypes_;
  std::vector<uint64_t> slotKey_;
  std::vector<uint32_t> slotAt_;
  std::vector<SystemTrafficRecord> systems_;
  std::vector<int32_t> systemAt_;  // by system number, -1 for none; taken at the first charge
};

inline void TrafficTally::systemPost(uint16_t system, uint32_t bytes, bool through) {
  SystemCharges(*this).post(system, bytes, through);
}

// Adds `tally` into the daily tables, loading each on its first use as
// addSubTypePosts and addSystemPosts do.
void addTally(DailyTables& tables, platform::Platform& os, const NetworkView& network,
              const TrafficTally& tally);

}  // namespace tarvelin
