#include "stats/daily_tables.h"

#include <algorithm>
#include <new>

#include "common/short_key.h"
#include "core/alloc.h"
#include "core/console.h"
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

// Folds records into the table by key, which keeps the keys unique: those
// of a day's file that is not in the meter's order, in file order.
void foldSubTypeFile(DailyTables& t, const std::vector<PackedSubTraffic>& file) {
  t.subTypes.reserve(t.subTypes.size() + file.size() + kSubTypeRoom);
  t.subTypeAt.reserve(t.subTypes.size() + file.size() + kSubTypeRoom);
  for (const auto& r : file) {
    auto [found, added] = t.subTypeAt.try_emplace(r.name, static_cast<uint32_t>(t.subTypes.size()));
    if (added)
      t.subTypes.push_back(r);
    else
      addCounts(t.subTypes[found->second], r);
  }
}

void foldSystemFile(DailyTables& t, const std::vector<SystemTrafficRecord>& file) {
  if (t.systemAt.empty()) t.systemAt.assign(65536, -1);
  t.systems.reserve(t.systems.size() + file.size() + 1);
  for (const auto& r : file) {
    int32_t& at = t.systemAt[r.system];
    if (at < 0) {
      at = static_cast<int32_t>(t.systems.size());
      t.systems.push_back(r);
    } else {
      addCounts(t.systems[static_cast<size_t>(at)], r);
    }
  }
}

// The first use of a table: a day's file in the meter's order stays where
// it is, to be merged by the save (`inFile`); any other is loaded and
// folded into the table (`fold`). Both are read through once here, so a
// file that cannot be read is known (`unreadable`, set before it is told)
// before anything is counted into it.
template <typename Load, typename Fold>
void useDayFile(platform::Platform& os, const std::string& path, TableKind kind, bool& inFile, bool& unreadable,
                Load load, Fold fold) {
  bool missing = false;
  std::optional<bool> inOrder = tableFileInOrder(os, path, kind, &missing);
  if (inOrder && *inOrder) {
    inFile = true;
    return;
  }
  if (inOrder) {
    if (auto file = load(os, path)) {
      fold(*file);
      return;
    }
  }
  if (missing) return;
  unreadable = true;
  reportUnreadable(os, path);
}

void loadSubTypes(DailyTables& t, platform::Platform& os, const NetworkView& network) {
  fixDay(t, os);
  t.subTypes.clear();
  t.subTypeAt.clear();
  t.subTypesInFile = false;
  useDayFile(
      os, dailyTableName(network.directory, TableKind::SubType, t.month, t.day), TableKind::SubType,
      t.subTypesInFile, t.subTypesUnreadable,
      [](platform::Platform& o, const std::string& path) { return loadPackedSubTrafficFile(o, path); },
      [&t](const std::vector<PackedSubTraffic>& file) { foldSubTypeFile(t, file); });
  if (t.subTypes.empty()) t.subTypes.reserve(kSubTypeRoom);
  t.subTypesPresent = true;
}

void loadSystems(DailyTables& t, platform::Platform& os, const NetworkView& network) {
  fixDay(t, os);
  t.systems.clear();
  t.systemAt.assign(65536, -1);
  t.systemsInFile = false;
  useDayFile(
      os, dailyTableName(network.directory, TableKind::System, t.month, t.day), TableKind::System,
      t.systemsInFile, t.systemsUnreadable,
      [](platform::Platform& o, const std::string& path) { return loadSystemTrafficFile(o, path); },
      [&t](const std::vector<SystemTrafficRecord>& file) { foldSystemFile(t, file); });
  t.systemsPresent = true;
}

// Tables are kept sorted on disk and grow at their end, so a table to sort
// is mostly a sorted run followed by the keys added since: the tail is
// sorted alone and merged into the run, O(n + k log k) rather than
// O(n log n). The keys are unique, so the order is the one a full sort gives.
template <typename Record, typename Less>
void sortRange(std::span<Record> records, long lo, long hi, size_t sortedPrefix, Less less) {
  if (hi <= lo) return;
  auto first = records.begin() + lo;
  auto last = records.begin() + hi + 1;
  // The run's known part is not compared again: the look goes on from its
  // last record.
  size_t skip = std::min(sortedPrefix, static_cast<size_t>(last - first));
  auto run = std::is_sorted_until(first + static_cast<std::ptrdiff_t>(skip > 0 ? skip - 1 : 0), last, less);
  if (run == last) return;
  std::sort(run, last, less);
  // The tail moves out (its own allocation, which a refusal ends like any
  // other) and the two are merged from the back into the whole range.
  std::vector<Record> tail(std::make_move_iterator(run), std::make_move_iterator(last));
  auto out = last;
  auto head = run;
  size_t t = tail.size();
  while (t > 0) {
    if (head != first && less(tail[t - 1], *(head - 1))) {
      *--out = std::move(*--head);
    } else {
      *--out = std::move(tail[--t]);
    }
  }
}

// Notes the size that a refused allocation asked for.
void noteRefusal(const std::bad_alloc& refusal, long long* refusedSize) {
  if (!refusedSize) return;
  const auto* oom = dynamic_cast<const OutOfMemory*>(&refusal);
  *refusedSize = oom ? oom->size() : 0;
}

// What staging a day's table came to.
enum class Staged {
  Nothing,  // nothing to write: the file is as it must be
  Written,  // its temporary file is whole on disk, to be put in place
  Failed,   // not written (or memory refused): the old file stays as it was
};

// Writes a table to its day's file's temporary (the day's table of `kind` in
// the network's directory, temporaryName beside it): merged with the file
// when the file holds records of its own in the meter's order, whole
// otherwise. The records are sorted first. A file that turns out to be out
// of order after all is folded in, and the whole table written. The file
// itself is not touched: finishSave puts the temporary in place.
template <typename Record, typename Fold, typename Load>
Staged stageTable(platform::Platform& os, const DailyTables& t, const NetworkView& network, TableKind kind,
                  std::vector<Record>& records, bool& inFile, Fold fold, Load load, long long* refusedSize) noexcept {
  try {
    const std::string name = dailyTableName(network.directory, kind, t.month, t.day);
    if (records.empty()) return Staged::Nothing;
    const auto byKey = [](const Record& a, const Record& b) { return tableKey(a) < tableKey(b); };
    std::sort(records.begin(), records.end(), byKey);
    if (inFile) {
      TableMerge merged = stageMergedTableFile(os, name, std::span<const Record>(records));
      if (merged != TableMerge::NotInOrder) return merged == TableMerge::Written ? Staged::Written : Staged::Failed;
      auto file = load(os, name);
      if (!file) return Staged::Failed;
      fold(*file);  // a refusal in it leaves the table as it was
      inFile = false;
      std::sort(records.begin(), records.end(), byKey);
    }
    return writeTableTemporary(os, name, std::span<const Record>(records)) ? Staged::Written : Staged::Failed;
  } catch (const std::bad_alloc& refusal) {
    // No memory left to name or write the file with: the old file stays
    // as it was.
    noteRefusal(refusal, refusedSize);
    return Staged::Failed;
  }
}

// After a table's file is in place: it holds every record, and the table
// only what is counted after it.
template <typename Record>
void finishSave(std::vector<Record>& records, bool& inFile) {
  records.clear();
  inFile = true;
}

// The staging of each table, with what it needs first: a table not in use,
// or whose file cannot be read, or of no day, writes nothing.
Staged stageSubTypes(DailyTables& t, platform::Platform& os, const NetworkView& network, long long* refusedSize) {
  if (!t.subTypesPresent || t.subTypesUnreadable || !t.daySet) return Staged::Nothing;
  t.subTypeAt.clear();  // the save sorts the table
  return stageTable(
      os, t, network, TableKind::SubType, t.subTypes, t.subTypesInFile,
      [&t](std::vector<PackedSubTraffic>& file) {
        // The file's records first, then the run's, whose dest is the
        // latest; built apart and taken only when whole.
        DailyTables folded;
        foldSubTypeFile(folded, file);
        foldSubTypeFile(folded, t.subTypes);
        t.subTypes.swap(folded.subTypes);
        t.subTypeAt.clear();
      },
      [](platform::Platform& o, const std::string& path) { return loadPackedSubTrafficFile(o, path); },
      refusedSize);
}

Staged stageSystems(DailyTables& t, platform::Platform& os, const NetworkView& network, long long* refusedSize) {
  if (!t.systemsPresent || t.systemsUnreadable || !t.daySet) return Staged::Nothing;
  t.systemAt.clear();  // the save sorts the table
  return stageTable(
      os, t, network, TableKind::System, t.systems, t.systemsInFile,
      [&t](std::vector<SystemTrafficRecord>& file) {
        DailyTables folded;
        foldSystemFile(folded, file);
        foldSystemFile(folded, t.systems);
        t.systems.swap(folded.systems);
        t.systemAt.clear();
      },
      [](platform::Platform& o, const std::string& path) { return loadSystemTrafficFile(o, path); },
      refusedSize);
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

void addSubTypePosts(DailyTables& t, platform::Platform& os, const NetworkView& network,
                     std::string_view name, uint32_t count, uint8_t dest) {
  if (!t.subTypesPresent) loadSubTypes(t, os, network);
  if (t.subTypesUnreadable) return;
  if (t.subTypeAt.size() != t.subTypes.size()) {
    // After a save sorted (or emptied) the table.
    t.subTypeAt.clear();
    for (size_t i = 0; i < t.subTypes.size(); ++i)
      t.subTypeAt.emplace(t.subTypes[i].name, static_cast<uint32_t>(i));
  }
  t.subTypesDirty = true;
  // A post's text has no zero byte; a record holds 7 characters of it.
  PackedSubTraffic add;
  add.name = orderedTextKey(name.substr(0, SubTrafficRecord::kNameMax));
  add.dest = dest;
  add.count = static_cast<uint16_t>(count);
  auto [found, added] = t.subTypeAt.try_emplace(add.name, static_cast<uint32_t>(t.subTypes.size()));
  if (added)
    t.subTypes.push_back(add);
  else
    addCounts(t.subTypes[found->second], add);
}

void addSystemPosts(DailyTables& t, platform::Platform& os, const NetworkView& network,
                    const SystemTrafficRecord& add) {
  if (!t.systemsPresent) loadSystems(t, os, network);
  if (t.systemsUnreadable) return;
  if (t.systemAt.empty()) {
    t.systemAt.assign(65536, -1);
    for (size_t i = 0; i < t.systems.size(); ++i) t.systemAt[t.systems[i].system] = static_cast<int32_t>(i);
  }
  t.systemsDirty = true;
  int32_t& at = t.systemAt[add.system];
  if (at < 0) {
    SystemTrafficRecord fresh;
    fresh.system = add.system;
    t.systems.push_back(fresh);
    at = static_cast<int32_t>(t.systems.size() - 1);
  }
  addCounts(t.systems[static_cast<size_t>(at)], add);
}

DaySave saveDayTables(DailyTables& t, platform::Platform& os, const NetworkView& network, bool subTypes,
                      bool systems, long long* refusedSize, const std::string* countedState) noexcept {
  DaySave saved;
  if (!subTypes && !systems) return saved;
  long long refusal = -1;
  struct Tell {
    long long& refusal;
    long long* refusedSize;
    ~Tell() {
      if (refusal >= 0 && refusedSize) *refusedSize = refusal;
    }
  } tell{refusal, refusedSize};
  std::optional<SaveNames> subNames, systemNames;
  std::optional<std::string> stateName, stateTemp;
  try {
    subNames.emplace(t, network, TableKind::SubType);
    systemNames.emplace(t, network, TableKind::System);
    stateName.emplace(countedStateName(network.directory));
    stateTemp.emplace(countedStateTemporary(network.directory));
  } catch (const std::bad_alloc& refused) {
    noteRefusal(refused, &refusal);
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
    const Staged sub = subTypes ? stageSubTypes(t, os, network, &refusal) : Staged::Nothing;
    // A refusal of memory for the first leaves the second for the retry.
    const bool refused = refusal >= 0;
    const Staged sys = systems && !refused ? stageSystems(t, os, network, &refusal) : Staged::Nothing;
    saved.subTypes = sub != Staged::Failed;
    saved.systems = sys != Staged::Failed && !(systems && refused);
    if (refused && sub == Staged::Written) {
      // Both are saved again together by the retry.
      os.remove(subNames->temp);
      saved.subTypes = false;
      return saved;
    }
    auto eachOnItsOwn = [&]() {
      if (sub == Staged::Written) {
        saved.subTypes = putTemporaryInPlace(os, subNames->temp, subNames->table);
        if (saved.subTypes) finishSave(t.subTypes, t.subTypesInFile);
      }
      if (sys == Staged::Written) {
        saved.systems = putTemporaryInPlace(os, systemNames->temp, systemNames->table);
        if (saved.systems) finishSave(t.systems, t.systemsInFile);
      }
      return saved;
    };
    if (!countedState) return eachOnItsOwn();
    if (sub != Staged::Written && sys != Staged::Written) return saved;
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
      if (sub == Staged::Written) saved.subTypes = false;
      if (sys == Staged::Written) saved.systems = false;
      return saved;
    };
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(countedState->data()), countedState->size());
    // A record that cannot be written (a full disk) costs the run no
    // counts: the tables are put in place as without one, and the record
    // of the runs before stays.
    if (!writeOwnTemporary(os, *stateName, bytes)) return eachOnItsOwn();
    if (sub == Staged::Written && !os.rename(subNames->temp, subNames->paired)) return abandon();
    if (sys == Staged::Written && !os.rename(systemNames->temp, systemNames->paired)) return abandon();
    if (!os.rename(*stateTemp, *stateName)) return abandon();
    // Saved from here on: a rename refused now is made by the next roll-up.
    t.pairsPending = true;
    if (sub == Staged::Written) finishSave(t.subTypes, t.subTypesInFile);
    if (sys == Staged::Written) finishSave(t.systems, t.systemsInFile);
    if (sub == Staged::Written) os.rename(subNames->paired, subNames->table);
    if (sys == Staged::Written) os.rename(systemNames->paired, systemNames->table);
    t.pairsPending = false;
    return saved;
  } catch (const std::bad_alloc& refused) {
    // A platform call refused memory on the way: what it left is what a
    // stop there leaves, which settlePairedTables and the leftover clean-up
    // take up. Nothing is taken as saved that was not put in place.
    noteRefusal(refused, &refusal);
    if (!t.subTypes.empty()) saved.subTypes = false;
    if (!t.systems.empty()) saved.systems = false;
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

void sortSubTrafficRecords(std::span<SubTrafficRecord> records, long lo, long hi, size_t sortedPrefix) {
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned characters, the order of the zero-terminated names.
  sortRange(records, lo, hi, sortedPrefix,
            [](const SubTrafficRecord& a, const SubTrafficRecord& b) { return a.name < b.name; });
}

void sortSystemTrafficRecords(std::span<SystemTrafficRecord> records, long lo, long hi) {
  sortRange(records, lo, hi, 0,
            [](const SystemTrafficRecord& a, const SystemTrafficRecord& b) { return a.system < b.system; });
}

}  // namespace tarvelin
