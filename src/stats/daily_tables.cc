#include "stats/daily_tables.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/alloc.h"
#include "core/console.h"
#include "stats/counted_files.h"
#include "stats/file_names.h"
#include "fileio/whole_file.h"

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

// The file image of `image`'s records (whole, in the meter's order) merged
// with `adds` (in key order, keys unique), a piece at a time: a key in both
// gets the added counts (Kind::addCounts), every other record keeps its
// place in the order. Each added key is looked for by halving the records
// after the one before it, and the records between are copied as they
// stand: a later run of the day (rows later93k, later65k) decodes only the
// records it changes, and writes the rest from the image it read.
template <typename Kind>
class MergedImage {
 public:
  using Record = typename Kind::Record;
  static constexpr size_t kSize = Record::kSize;

  MergedImage(std::span<const uint8_t> image, std::span<const Record> adds)
      : image_(image), adds_(adds), records_(image.size() / kSize) {
    places_.reserve(adds.size());
    size_t from = 0;
    for (const Record& a : adds) {
      size_t lo = from, hi = records_;
      while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (keyAt(mid) < Kind::key(a)) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      places_.push_back(lo);
      from = lo < records_ && keyAt(lo) == Kind::key(a) ? lo + 1 : lo;
    }
  }
  // The bytes of the merged image.
  size_t size() const { return total() * kSize; }
  // Fills the front of `room` with the next whole records: how many bytes.
  int64_t operator()(std::span<uint8_t> room) {
    size_t filled = 0;
    while (true) {
      const size_t to = next_ < adds_.size() ? places_[next_] : records_;
      if (at_ < to) {
        const size_t n = std::min((room.size() - filled) / kSize, to - at_);
        if (n == 0) break;
        std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(at_ * kSize), n * kSize,
                    room.begin() + static_cast<std::ptrdiff_t>(filled));
        at_ += n;
        filled += n * kSize;
        continue;
      }
      if (next_ == adds_.size() || room.size() - filled < kSize) break;
      Record out = adds_[next_++];
      if (at_ < records_ && keyAt(at_) == Kind::key(out)) {
        Record in = Record::decode(image_.subspan(at_++ * kSize));
        Kind::addCounts(in, out);
        out = in;
      }
      out.encode(room.subspan(filled));
      filled += kSize;
    }
    return static_cast<int64_t>(filled);
  }

 private:
  // The records the merge comes to: the image's and the added keys it lacks.
  size_t total() const {
    size_t same = 0;
    for (size_t i = 0; i < adds_.size(); ++i)
      if (places_[i] < records_ && keyAt(places_[i]) == Kind::key(adds_[i])) ++same;
    return records_ + adds_.size() - same;
  }
  typename Kind::Key keyAt(size_t i) const { return Kind::key(Record::decode(image_.subspan(i * kSize))); }

  std::span<const uint8_t> image_;
  std::span<const Record> adds_;
  size_t records_;
  std::vector<size_t> places_;  // where each add goes among the image's records
  size_t at_ = 0;               // the image's records before it are written
  size_t next_ = 0;             // the adds before it are written
};

// Whether the whole records of a day's file image are in the meter's order
// (ascending keys, each once); the image is cut to its whole records, and
// each record of it is written back as its codec writes it, so that a save
// can copy unchanged records as they stand and write what decoding and
// encoding each one would.
template <typename Kind>
bool settleImage(std::vector<uint8_t>& image) {
  using Record = typename Kind::Record;
  const size_t n = image.size() / Record::kSize;
  image.resize(n * Record::kSize);
  typename Kind::Key last{};
  for (size_t i = 0; i < n; ++i) {
    const std::span<uint8_t> at = std::span<uint8_t>(image).subspan(i * Record::kSize, Record::kSize);
    const Record r = Record::decode(at);
    if (i > 0 && !(last < Kind::key(r))) return false;
    last = Kind::key(r);
    // A system record's fields are whole numbers, written back as read; a
    // sub-type name's field may hold bytes after its end, which the codec
    // writes as zeros.
    if constexpr (Kind::kKind == TableKind::SubType) {
      uint64_t field;
      std::memcpy(&field, at.data(), sizeof field);
      if (field != last.word()) r.encode(at);
    }
  }
  return true;
}

// The first use of a day's table: the day's file is read once, whole. One
// in the meter's order is held as it is (`inFile`, `image`), to be merged
// by the save; any other is summed into the table. A file that cannot be
// read is known (`unreadable`, set before it is told) before anything is
// counted into it.
template <typename Kind>
void takeUp(DailyTables& t, platform::Platform& os, const NetworkView& network) {
  using Record = typename Kind::Record;
  DayTable<Kind>& d = t.of<Kind>();
  fixDay(t, os);
  d.table.clear();
  d.image.clear();
  d.inFile = false;
  d.present = true;
  if constexpr (Kind::kKind == TableKind::SubType) d.table.reserve(kSubTypeRoom);
  const std::string path = dailyTableName(network.directory, Kind::kKind, t.month, t.day);
  bool missing = false;
  std::optional<std::vector<uint8_t>> file = readWholeFile(os, path, &missing);
  if (!file) {
    if (missing) return;
    d.unreadable = true;
    reportUnreadable(os, path);
    return;
  }
  if (settleImage<Kind>(*file)) {
    d.image = std::move(*file);
    d.inFile = true;
    return;
  }
  d.table.add(decodeRecords<Record>(*file));
}

// The records of the last save merged into the image, which then is the
// file's again: a count after a save (the file is not read again).
template <typename Kind>
void foldSaved(DayTable<Kind>& d) {
  MergedImage<Kind> merged(d.image, d.saved);
  std::vector<uint8_t> image(merged.size());
  merged(image);
  d.image.swap(image);
  d.saved.clear();
}

template <typename Kind>
void addToDay(DailyTables& t, platform::Platform& os, const NetworkView& network, const Table<Kind>& adds) {
  if (adds.empty()) return;
  DayTable<Kind>& d = t.of<Kind>();
  if (!d.present) takeUp<Kind>(t, os, network);
  if (d.unreadable) return;
  if (!d.saved.empty()) foldSaved(d);
  d.dirty = true;
  d.table.add(adds.records());
}

// Notes the size that a refused allocation asked for.
void noteRefusal(const std::bad_alloc& refusal, long long& refusedSize) {
  const auto* oom = dynamic_cast<const OutOfMemory*>(&refusal);
  refusedSize = oom ? oom->size() : 0;
}

// Writes a day's table to its file's temporary (the day's table of its kind
// in the network's directory, temporaryName beside it), sorted: merged with
// the file's image when the file holds records of its own in the meter's
// order, whole otherwise. The file itself is not touched: finishSave puts
// the temporary in place. Done; Nothing when there is nothing to write (a
// table not in use, or whose file cannot be read, or of no day); Failed (or
// memory refused, told in `refusedSize`) when the old file stays as it was.
template <typename Kind>
FileResult stageDay(DailyTables& t, platform::Platform& os, const NetworkView& network,
                    long long& refusedSize) noexcept {
  DayTable<Kind>& d = t.of<Kind>();
  if (!d.present || d.unreadable || !t.daySet) return FileResult::Nothing;
  try {
    const std::string name = dailyTableName(network.directory, Kind::kKind, t.month, t.day);
    if (d.table.empty()) return FileResult::Nothing;
    d.table.sort();
    MergedImage<Kind> merged(d.image, d.table.records());
    return writeOwnTemporary(os, name, [&merged](std::span<uint8_t> room) { return merged(room); })
               ? FileResult::Done
               : FileResult::Failed;
  } catch (const std::bad_alloc& refusal) {
    // No memory left to name or write the file with: the old file stays
    // as it was.
    noteRefusal(refusal, refusedSize);
    return FileResult::Failed;
  }
}

// After a table's file is in place: it holds every record, and the table
// only what is counted after it; the records saved are merged into the
// image when the next count comes (foldSaved).
template <typename Kind>
void finishSave(DayTable<Kind>& d) {
  d.saved = d.table.take();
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
