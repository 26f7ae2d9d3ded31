#include "stats/daily_tables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include "core/alloc.h"
#include "core/console.h"
#include "fileio/whole_file.h"
#include "stats/counted_files.h"
#include "stats/file_names.h"

namespace tarvelin {

namespace {

// Room taken for the sub-type table on its first use; it grows beyond when
// the day brings more names, so no post is left uncounted.
constexpr size_t kSubTypeRoom = 3000;

// Fixes the tables' day at the first use of either one.
void fixDay(DailyTables& t, platform::Platform& os) {
  if (t.daySet) return;
  platform::DateTime now = os.now();
  t.month = now.month;
  t.day = now.day;
  t.daySet = true;
}

// A day's file that exists but cannot be read holds counts of earlier runs
// that a save would replace: it is left as it is, and nothing is counted
// into it in this run.
void reportUnreadable(platform::Platform& os, const std::string& path) {
  Console(os).warn("%s cannot be read; this run's counts are not added to it", path.c_str());
}

// The first use of a day's table: a day's file is only opened, to know that
// it can be read (`unreadable`, set before it is told) before anything is
// counted into it; the save reads it once, checking its order as it merges
// it with the run's counts (rows later93k, later65k), and folds it in
// should it not be in the meter's order after all.
template <typename Kind>
void takeUp(DailyTables& t, platform::Platform& os, const NetworkView& network) {
  DayTable<Kind>& d = t.of<Kind>();
  fixDay(t, os);
  d.table.clear();
  d.inFile = false;
  d.present = true;
  if constexpr (Kind::kKind == TableKind::SubType) d.table.reserve(kSubTypeRoom);
  const std::string path = dailyTableName(network.directory, Kind::kKind, t.month, t.day);
  ReadableFile file = openForReading(os, path);
  if (file.fault == ReadFault::NotFound) return;
  if (file.file) {
    file.file->close();
    d.inFile = true;
    return;
  }
  d.unreadable = true;
  reportUnreadable(os, path);
}

template <typename Kind>
void addToDay(DailyTables& t, platform::Platform& os, const NetworkView& network, const Table<Kind>& adds) {
  if (adds.empty()) return;
  DayTable<Kind>& d = t.of<Kind>();
  if (!d.present) takeUp<Kind>(t, os, network);
  if (d.unreadable) return;
  d.dirty = true;
  d.table.add(adds.records());
}

// Notes the size that a refused allocation asked for.
void noteRefusal(const std::bad_alloc& refusal, long long& refusedSize) {
  const auto* oom = dynamic_cast<const OutOfMemory*>(&refusal);
  refusedSize = oom ? oom->size() : 0;
}

// The day's file merged with the run's records (`adds`: in key order, keys
// unique), read once a piece at a time and given as the pieces of the new
// file: a key in both gets the run's counts added (Kind::addCounts), every
// other record keeps its place in the order. Each of the file's records is
// checked to come after the one before as it is read; the records the run
// leaves as they are, most of a later run's (rows later93k, later65k), are
// copied a run at a time as they stand when their codec would write them
// so, not decoded and encoded one by one. The file is let go when this
// ends.
template <typename Kind>
class DayMerge {
 public:
  using Record = typename Kind::Record;
  static constexpr size_t kSize = Record::kSize;

  DayMerge(platform::Platform& os, const std::string& path, std::span<const Record> adds)
      : in_(os, path, &missing_), adds_(adds) {}
  bool opened() const { return in_.ok(); }
  bool missing() const { return missing_; }
  bool failed() const { return failed_; }
  bool inOrder() const { return inOrder_; }

  // Fills the front of `room` with the next whole records: how many bytes;
  // -1 when the file is out of order or a read failed.
  int64_t operator()(std::span<uint8_t> room) {
    size_t filled = 0;
    while (filled + kSize <= room.size()) {
      if (at_ + kSize > length_ && !refill()) {
        if (failed_ || !inOrder_) return -1;
        if (next_ == adds_.size()) break;
        adds_[next_++].encode(room.subspan(filled));
        filled += kSize;
        continue;
      }
      // A run of records the run leaves as they are, copied at once.
      if (const size_t run = unchangedRun((room.size() - filled) / kSize)) {
        std::memcpy(room.data() + filled, piece_.data() + at_, run * kSize);
        at_ += run * kSize;
        filled += run * kSize;
        continue;
      }
      // The record that ends the run: after added keys, or of one, or out
      // of order, or written otherwise by its codec.
      const uint8_t* field = piece_.data() + at_;
      const Record read = Record::decode(std::span<const uint8_t>(field, kSize));
      const auto key = Kind::key(read);
      if (any_ && !(last_ < key)) {
        inOrder_ = false;
        return -1;
      }
      while (next_ < adds_.size() && Kind::key(adds_[next_]) < key) {
        if (filled + kSize > room.size()) return static_cast<int64_t>(filled);
        adds_[next_++].encode(room.subspan(filled));
        filled += kSize;
      }
      if (filled + kSize > room.size()) break;
      any_ = true;
      last_ = key;
      at_ += kSize;
      if (next_ < adds_.size() && Kind::key(adds_[next_]) == key) {
        Record sum = read;
        Kind::addCounts(sum, adds_[next_++]);
        sum.encode(room.subspan(filled));
      } else if (asItStands(key, field)) {
        std::memcpy(room.data() + filled, field, kSize);
      } else {
        read.encode(room.subspan(filled));
      }
      filled += kSize;
    }
    return static_cast<int64_t>(filled);
  }

 private:
  // Whether the record's bytes are those its codec writes: a system
  // record's fields are whole numbers; a sub-type name's field may hold
  // bytes after the name's end, which the codec writes as zeros.
  static bool asItStands(const typename Kind::Key& key, const uint8_t* field) {
    if constexpr (Kind::kKind == TableKind::SubType) {
      uint64_t w;
      std::memcpy(&w, field, sizeof w);
      return w == key.word();
    } else {
      return true;
    }
  }
  // How many of the piece's records from `at_` on, at most `most`, come in
  // order before the next added key and stand as their codec writes them;
  // the last of them becomes the key to follow.
  size_t unchangedRun(size_t most) {
    most = std::min(most, (length_ - at_) / kSize);
    const bool bounded = next_ < adds_.size();
    const typename Kind::Key bound = bounded ? Kind::key(adds_[next_]) : typename Kind::Key{};
    const uint8_t* field = piece_.data() + at_;
    size_t n = 0;
    for (; n < most; ++n, field += kSize) {
      const auto key = Kind::key(Record::decode(std::span<const uint8_t>(field, kSize)));
      if ((any_ && !(last_ < key)) || (bounded && !(key < bound)) || !asItStands(key, field)) break;
      last_ = key;
      any_ = true;
    }
    return n;
  }
  // The next piece of the file; false at its end (a trailing partial record
  // left out) or when a read failed.
  bool refill() {
    if (ended_) return false;
    const int64_t got = in_.next(piece_);
    if (got < 0) failed_ = true;
    if (got < static_cast<int64_t>(kSize)) {
      ended_ = true;
      return false;
    }
    // Every piece but the last fills the room with whole records.
    length_ = static_cast<size_t>(got) / kSize * kSize;
    at_ = 0;
    return true;
  }

  bool missing_ = false;
  PieceReader in_;
  std::span<const Record> adds_;
  std::array<uint8_t, kSize * 2048> piece_;
  size_t at_ = 0, length_ = 0, next_ = 0;
  bool ended_ = false, failed_ = false, inOrder_ = true, any_ = false;
  typename Kind::Key last_{};
};

// Writes the day's file merged with the run's records (DayMerge) as the
// file's temporary: Done; NotInOrder, Unreadable (the file) or Failed (the
// write) leave no temporary. A file gone since its first use merges as an
// empty one.
template <typename Kind>
FileResult stageDayMerge(platform::Platform& os, const std::string& path, const Table<Kind>& table) {
  DayMerge<Kind> merge(os, path, table.records());
  if (!merge.opened() && !merge.missing()) return FileResult::Unreadable;
  if (!merge.opened()) return table.stage(os, path) ? FileResult::Done : FileResult::Failed;
  if (!writeOwnTemporary(os, path, [&merge](std::span<uint8_t> room) { return merge(room); }))
    return merge.failed() ? FileResult::Unreadable : !merge.inOrder() ? FileResult::NotInOrder : FileResult::Failed;
  return FileResult::Done;  // the file is let go here, before anything is renamed over it
}

// Writes a day's table to its file's temporary (the day's table of its kind
// in the network's directory, temporaryName beside it), sorted: merged with
// the file in the one read of it when the file holds records of its own in
// the meter's order, whole otherwise. A file found out of order is summed
// in, and the whole table written. The file itself is not touched:
// finishSave puts the temporary in place. Done; Nothing when there is
// nothing to write (a table not in use, or whose file cannot be read, or of
// no day); Failed (or memory refused, told in `refusedSize`) when the old
// file stays as it was.
template <typename Kind>
FileResult stageDay(DailyTables& t, platform::Platform& os, const NetworkView& network,
                    long long& refusedSize) noexcept {
  DayTable<Kind>& d = t.of<Kind>();
  if (!d.present || d.unreadable || !t.daySet) return FileResult::Nothing;
  try {
    const std::string name = dailyTableName(network.directory, Kind::kKind, t.month, t.day);
    if (d.table.empty()) return FileResult::Nothing;
    d.table.sort();
    if (d.inFile) {
      const FileResult merged = stageDayMerge(os, name, d.table);
      if (merged == FileResult::Unreadable) return FileResult::Failed;
      if (merged != FileResult::NotInOrder) return merged;
      std::optional<Table<Kind>> file = Table<Kind>::load(os, name);
      if (!file) return FileResult::Failed;
      // The file's records first, then the run's, whose dest is the
      // latest; built apart and taken only when whole.
      Table<Kind> summed;
      summed.add(file->records());
      summed.add(d.table.records());
      summed.sort();
      d.table = std::move(summed);
      d.inFile = false;
    }
    return d.table.stage(os, name) ? FileResult::Done : FileResult::Failed;
  } catch (const std::bad_alloc& refusal) {
    // No memory left to name or write the file with: the old file stays
    // as it was.
    noteRefusal(refusal, refusedSize);
    return FileResult::Failed;
  }
}

// After a table's file is in place: it holds every record, and the table
// only what is counted after it.
template <typename Kind>
void finishSave(DayTable<Kind>& d) {
  d.table.clear();
  d.inFile = true;
}

// The day's file of `kind` and its temporary, named before anything is
// written, so that nothing but renames comes between the writes and the
// commit. Throws only for want of memory.
struct SaveNames {
  std::string table, temp, paired;
  SaveNames(const DailyTables& t, const NetworkView& network, TableKind kind)
      : table(dailyTableName(network.directory, kind, t.month, t.day)),
        temp(temporaryName(table)),
        paired(pairedTableName(table)) {}
};

}  // namespace

void addTally(DailyTables& t, platform::Platform& os, const NetworkView& network, const TrafficTally& tally) {
  addToDay(t, os, network, tally.subTypes);
  addToDay(t, os, network, tally.systems);
}

DaySave saveDayTables(DailyTables& t, platform::Platform& os, const NetworkView& network, bool subTypes,
                      bool systems, const std::string* countedState) noexcept {
  DaySave saved;
  if (!subTypes && !systems) return saved;
  long long& refusal = saved.refusedSize;
  std::optional<SaveNames> subNames, systemNames;
  std::optional<std::string> stateName, stateTemp;
  try {
    subNames.emplace(t, network, TableKind::SubType);
    systemNames.emplace(t, network, TableKind::System);
    stateName.emplace(countedStateName(network.directory));
    stateTemp.emplace(countedStateTemporary(network.directory));
  } catch (const std::bad_alloc& refused) {
    noteRefusal(refused, refusal);
    saved.subTypes = !subTypes;
    saved.systems = !systems;
    return saved;
  }
  try {
    // A commit that a refusal of memory cut short after its commit point
    // (the retry on that path comes here again) is finished first.
    if (t.pairsPending) {
      for (const SaveNames* n : {&*subNames, &*systemNames}) os.rename(n->paired, n->table);
      t.pairsPending = false;
    }
    const FileResult sub = subTypes ? stageDay<SubType>(t, os, network, refusal) : FileResult::Nothing;
    // A refusal of memory for the first leaves the second for the retry.
    const bool refused = refusal >= 0;
    const FileResult sys =
        systems && !refused ? stageDay<System>(t, os, network, refusal) : FileResult::Nothing;
    saved.subTypes = sub != FileResult::Failed;
    saved.systems = sys != FileResult::Failed && !(systems && refused);
    if (refused && sub == FileResult::Done) {
      // Both are saved again together by the retry.
      os.remove(subNames->temp);
      saved.subTypes = false;
      return saved;
    }
    auto eachOnItsOwn = [&]() {
      if (sub == FileResult::Done) {
        saved.subTypes = putTemporaryInPlace(os, subNames->temp, subNames->table);
        if (saved.subTypes) finishSave(t.subTypes);
      }
      if (sys == FileResult::Done) {
        saved.systems = putTemporaryInPlace(os, systemNames->temp, systemNames->table);
        if (saved.systems) finishSave(t.systems);
      }
      return saved;
    };
    if (!countedState) return eachOnItsOwn();
    if (sub != FileResult::Done && sys != FileResult::Done) return saved;
    // The tables written and what the run counted, in one commit: the state
    // is written whole beside its name, each table's temporary takes its
    // paired name, and the state's rename is the moment all of them count
    // as saved. A stop before it leaves the state's temporary, and the next
    // roll-up removes the paired tables with it; after it, that roll-up
    // puts them in place (settlePairedTables).
    auto abandon = [&]() {
      for (const SaveNames* n : {&*subNames, &*systemNames}) {
        os.remove(n->temp);
        os.remove(n->paired);
      }
      os.remove(*stateTemp);
      if (sub == FileResult::Done) saved.subTypes = false;
      if (sys == FileResult::Done) saved.systems = false;
      return saved;
    };
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(countedState->data()), countedState->size());
    // A record that cannot be written (a full disk) costs the run no
    // counts: the tables are put in place as without one, and the record
    // of the runs before stays.
    if (!writeOwnTemporary(os, *stateName, bytes)) return eachOnItsOwn();
    if (sub == FileResult::Done && !os.rename(subNames->temp, subNames->paired)) return abandon();
    if (sys == FileResult::Done && !os.rename(systemNames->temp, systemNames->paired)) return abandon();
    if (!os.rename(*stateTemp, *stateName)) return abandon();
    // Saved from here on: a rename refused now is made by the next roll-up.
    t.pairsPending = true;
    if (sub == FileResult::Done) finishSave(t.subTypes);
    if (sys == FileResult::Done) finishSave(t.systems);
    if (sub == FileResult::Done) os.rename(subNames->paired, subNames->table);
    if (sys == FileResult::Done) os.rename(systemNames->paired, systemNames->table);
    t.pairsPending = false;
    return saved;
  } catch (const std::bad_alloc& refused) {
    // A platform call refused memory on the way: what it left is what a
    // stop there leaves, which settlePairedTables and the leftover clean-up
    // take up. Nothing is taken as saved that was not put in place.
    noteRefusal(refused, refusal);
    if (!t.subTypes.table.empty()) saved.subTypes = false;
    if (!t.systems.table.empty()) saved.systems = false;
    return saved;
  }
}

bool settlePairedTables(platform::Platform& os, const std::string& directory) {
  // Committed when the state's temporary is gone: it is written before any
  // table takes its paired name and renamed at the commit. One listing, for
  // the paired tables of both kinds: the roll-up of a directory of many
  // thousand packet files runs this at every run.
  const std::string stateTemp = countedStateTemporary(directory);
  const bool committed = openOwnFile(os, stateTemp) == nullptr;
  bool settled = true;
  for (const std::string& name : os.findFiles(statsFilePattern(directory, StatsFileType::PairedTable))) {
    std::optional<StatsFileName> found = parseStatsFileName(name);
    if (!found || found->table.scope != TableScope::Daily || found->type != StatsFileType::PairedTable) continue;
    const std::string paired = directory + name;
    if (committed) {
      settled = os.rename(paired, dailyTableName(directory, found->table.kind, found->month, found->dayOrYear)) &&
                settled;
    } else {
      settled = os.remove(paired) && settled;
    }
  }
  if (!committed) os.remove(stateTemp);
  return settled;
}

}  // namespace tarvelin
