// A traffic table: records of one kind, summed by key. One type serves a
// packet file's counts (TrafficTally), the day's tables (DailyTables), the
// merge of a day into its month (day_protocol) and the viewer's sums. A
// kind is a trait that says what the table holds:
//
//   Record           the record (with its file codec: kSize, decode, encode)
//   Key, key(r)      what records are summed by
//   addCounts(i, a)  how the counts of `a` go into `i`, of the same key
//   Index            how a key is found among the records (below)
//   kTriesNext       whether add tries the record after the last one added
//
// `add` is the one way records are summed: a record whose key the table
// holds has its counts added into the first record of that key, a new key
// is appended. Records keep the order their keys first came in until
// `sort`. A table read from a file holds the file's records as they are
// (a file the meter did not write may repeat a key); adding it into a table
// sums them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/sub_type_name.h"
#include "platform/platform.h"
#include "stats/file_names.h"
#include "stats/reports.h"
#include "stats/traffic_records.h"

namespace tarvelin {

// What an operation on a statistics file came to, where true or false does
// not say enough: the statistics code's one result besides DayResult.
enum class FileResult {
  Done,        // read, written or staged as asked; a table file: in the meter's order
  Nothing,     // nothing to do: nothing to write, or no whole record
  Missing,     // no file of the name
  NotInOrder,  // a table file not in the meter's order (ascending keys, each once)
  Unreadable,  // there, but it could not be opened or read
  Failed,      // could not be written (or memory was refused)
};

// Finds keys by an open-addressed hash table of positions (a power of two
// of slots, at most half full, probed in turn), one allocation for many
// keys. Needed by the per-post count of a packet file (rows on256 and
// hosted): every post looks its sub-type up here, and nothing is allocated
// once a file's keys are in.
template <typename Kind>
class HashIndex {
 public:
  using Record = typename Kind::Record;
  using Key = typename Kind::Key;

  // Where the first of `records` with `key` stands, or `position` (the
  // number of records held) entered for it when none has it: (where, entered).
  std::pair<size_t, bool> findOrEnter(const Key& key, size_t position, std::span<const Record> records) {
    if (2 * (entries_ + 1) > slots_.size()) grow(records.first(position));
    size_t at = slotOf(key, records);
    if (slots_[at] != 0) return {slots_[at] - 1, false};
    slots_[at] = static_cast<uint32_t>(position + 1);
    ++entries_;
    return {position, true};
  }
  // Forgets every key of `records`, the records it was built over: only the
  // slots in use are freed, so that a packet file's clean-up costs its own
  // keys. They are freed in reverse order of entry, so that no probe run is
  // cut short while a key further along it is still to be found.
  void forget(std::span<const Record> records) {
    if (4 * records.size() >= slots_.size()) {
      std::fill(slots_.begin(), slots_.end(), 0);
    } else {
      for (size_t i = records.size(); i > 0; --i) {
        size_t at = slotOf(Kind::key(records[i - 1]), records);
        slots_[at] = 0;
      }
    }
    entries_ = 0;
  }

 private:
  size_t slotOf(const Key& key, std::span<const Record> records) const {
    const size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>(Kind::hash(key) >> 32) & mask;
    while (slots_[at] != 0 && !(Kind::key(records[slots_[at] - 1]) == key)) at = (at + 1) & mask;
    return at;
  }
  void grow(std::span<const Record> records) {
    slots_.assign(slots_.empty() ? 256 : 2 * slots_.size(), 0);
    entries_ = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      size_t at = slotOf(Kind::key(records[i]), records);
      if (slots_[at] != 0) continue;  // a repeated key: the first stands
      slots_[at] = static_cast<uint32_t>(i + 1);
      ++entries_;
    }
  }

  std::vector<uint32_t> slots_;  // position + 1; 0 for a free slot
  size_t entries_ = 0;
};

// Finds a system by a slot per system number, taken at the first key.
// Needed by the per-post charges of a packet file (rows on256 and hosted)
// and the day's system table (later65k).
template <typename Kind>
class NumberIndex {
 public:
  using Record = typename Kind::Record;

  std::pair<size_t, bool> findOrEnter(uint16_t key, size_t position, std::span<const Record>) {
    if (at_.empty()) at_.assign(65536, -1);
    int32_t& slot = at_[key];
    if (slot >= 0) return {static_cast<size_t>(slot), false};
    slot = static_cast<int32_t>(position);
    return {position, true};
  }
  void forget(std::span<const Record> records) {
    if (records.size() >= 4096) {
      std::fill(at_.begin(), at_.end(), -1);
      return;
    }
    for (const Record& r : records) at_[Kind::key(r)] = -1;
  }

 private:
  std::vector<int32_t> at_;  // position by system number, -1 for none
};

template <typename Kind>
class Table {
 public:
  using Record = typename Kind::Record;

  Table() = default;
  // The records as they are, summed by nothing.
  explicit Table(std::vector<Record> records) : records_(std::move(records)), unique_(records_.empty()) {}

  const std::vector<Record>& records() const { return records_; }
  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  void reserve(size_t n) { records_.reserve(n); }

  // Sums `r` into the table (the head of this file says how). Inline, as
  // every counted post comes here.
  void add(const Record& r) {
    // A kind whose tables are mostly added in the order of another's
    // records (kTriesNext) has the record after the one added last tried
    // before a hash (the viewer's sums, row html): in a table whose records
    // all came through here, a key is that of one record at most.
    if constexpr (Kind::kTriesNext) {
      if (unique_ && next_ < records_.size() && Kind::key(records_[next_]) == Kind::key(r)) {
        Kind::addCounts(records_[next_++], r);
        return;
      }
    }
    if (indexed_ < records_.size()) [[unlikely]] indexRest();
    auto [at, entered] = index_.findOrEnter(Kind::key(r), records_.size(), records_);
    if constexpr (Kind::kTriesNext) next_ = at + 1;
    if (entered) {
      records_.push_back(r);
      ++indexed_;
      return;
    }
    Kind::addCounts(records_[at], r);
  }
  void add(std::span<const Record> records) {
    for (const Record& r : records) add(r);
  }

  // Whether the records are in the meter's order: ascending keys, each once.
  bool inOrder() const {
    for (size_t i = 1; i < records_.size(); ++i)
      if (!(Kind::key(records_[i - 1]) < Kind::key(records_[i]))) return false;
    return true;
  }
  // The records in ascending key order. A table is mostly a sorted run (as
  // it was read) with the keys added after it: the tail is sorted alone and
  // merged into the run, O(n + k log k) rather than O(n log n); records of
  // one key keep the run's before the tail's.
  void sort();
  // Hands the records over; the table is empty afterwards.
  std::vector<Record> take() {
    std::vector<Record> out = std::move(records_);
    *this = Table{};
    return out;
  }
  // Empties the table; its memory stays for the next use.
  void clear() {
    index_.forget(std::span<const Record>(records_).first(indexed_));
    records_.clear();
    indexed_ = 0;
    next_ = 0;
    unique_ = true;
  }

  // The table file at `path`, its records as the file holds them (a trailing
  // partial record left out); none when it cannot be opened or read.
  static std::optional<Table> load(platform::Platform& os, const std::string& path);
  // Whether the table file at `path` is in the meter's order: Done, or
  // NotInOrder, Missing, Unreadable (read through once).
  static FileResult order(platform::Platform& os, const std::string& path);
  // Writes the records as the temporary file of `path` (writeOwnTemporary,
  // left there for the caller to put in place). True when it is whole.
  bool stage(platform::Platform& os, const std::string& path) const;
  // Writes the temporary file of `path` as `path`'s records merged with this
  // table's, in one pass over both, holding neither file whole: the table
  // is sorted with unique keys, the file must be in the meter's order, a key
  // in both gets the table's counts added (Kind::addCounts), every other
  // record keeps its place in the order. Needed by a later run of the day
  // (rows later93k, later65k): a large table is never loaded for a few
  // keys. Done; NotInOrder, Unreadable (the file) or Failed (the write)
  // leave no temporary file. A missing file merges as an empty one. `path` itself is never written,
  // and is closed again when this returns.
  FileResult stageMerged(platform::Platform& os, const std::string& path) const;

  // The report text of the records, in their order; as pieces, which must
  // not outlive the table.
  std::string report() const { return Kind::report(records_); }
  ContentPieces reportPieces() const { return Kind::reportPieces(records_); }

 private:
  void indexRest() {
    while (indexed_ < records_.size()) {
      index_.findOrEnter(Kind::key(records_[indexed_]), indexed_, records_);
      ++indexed_;
    }
  }

  std::vector<Record> records_;
  typename Kind::Index index_;
  size_t indexed_ = 0;  // records_[0, indexed_) are in the index
  size_t next_ = 0;     // the record after the one added last
  bool unique_ = true;  // no key is held twice: every record came through add
};

// The two kinds of the meter's tables.

// Sub-types, by name: the count wraps at 65536, and the dest is the one of
// the latest post.
struct SubType {
  using Record = SubTrafficRecord;
  using Key = SubTypeName;
  using Index = HashIndex<SubType>;
  static constexpr bool kTriesNext = false;  // a post's sub-type is seldom the next one
  static constexpr TableKind kKind = TableKind::SubType;
  static const SubTypeName& key(const Record& r) { return r.name; }
  static uint64_t hash(const SubTypeName& name) { return name.word() * 0x9E3779B97F4A7C15u; }
  static void addCounts(Record& into, const Record& add) {
    into.count = static_cast<uint16_t>(into.count + add.count);
    into.dest = add.dest;
  }
  static std::string report(std::span<const Record> records) { return subTypeReportText(records); }
  static ContentPieces reportPieces(std::span<const Record> records) { return subTypeReportPieces(records); }
};

// Systems, by number: the four counters wrap at 2^32.
struct System {
  using Record = SystemTrafficRecord;
  using Key = uint16_t;
  using Index = NumberIndex<System>;
  static constexpr bool kTriesNext = false;  // a slot is as quick to read
  static constexpr TableKind kKind = TableKind::System;
  static uint16_t key(const Record& r) { return r.system; }
  static void addCounts(Record& into, const Record& add) {
    into.localPosts += add.localPosts;
    into.localBytes += add.localBytes;
    into.thruPosts += add.thruPosts;
    into.thruBytes += add.thruBytes;
  }
  static std::string report(std::span<const Record> records) { return systemReportText(records); }
  static ContentPieces reportPieces(std::span<const Record> records) { return systemReportPieces(records); }
};

// Calls `step` with the kind of `kind` (a SubType or a System).
template <typename Step>
auto forKind(TableKind kind, Step step) {
  return kind == TableKind::SubType ? step(SubType{}) : step(System{});
}

extern template class Table<SubType>;
extern template class Table<System>;

}  // namespace tarvelin
