#include "stats/daily_tables.h"

#include <algorithm>
#include <new>

#include "common/short_key.h"
#include "run/alloc.h"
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
  std::string line = "tarvelin: " + path + " cannot be read; this run's counts are not added to it\n";
  os.writeErr(line);
}

void loadSubTypes(DailyTables& t, platform::Platform& os, const NetworkView& network) {
  fixDay(t, os);
  t.subTypes.clear();
  t.subTypeAt.clear();
  t.subTypesSorted = 0;
  const std::string path = dailyTableName(network.directory, TableKind::SubType, t.month, t.day);
  bool missing = false;
  auto file = loadPackedSubTrafficFile(os, path, &missing);
  if (file) {
    // A file the meter wrote is sorted with unique names: it is taken as it
    // is, found by binary search. Any other file is folded in by key, which
    // keeps the keys unique.
    bool strictlySorted = std::adjacent_find(file->begin(), file->end(), [](const auto& a, const auto& b) {
                            return a.name >= b.name;
                          }) == file->end();
    if (strictlySorted) {
      t.subTypes = std::move(*file);
      t.subTypesSorted = t.subTypes.size();
    } else {
      t.subTypes.reserve(file->size() + kSubTypeRoom);
      t.subTypeAt.reserve(file->size() + kSubTypeRoom);
      for (const auto& r : *file) {
        auto [found, added] = t.subTypeAt.try_emplace(r.name, static_cast<uint32_t>(t.subTypes.size()));
        if (added) {
          t.subTypes.push_back(r);
          continue;
        }
        PackedSubTraffic& into = t.subTypes[found->second];
        into.count = static_cast<uint16_t>(into.count + r.count);
        into.dest = r.dest;
      }
    }
  } else if (!missing) {
    t.subTypesUnreadable = true;
    reportUnreadable(os, path);
  }
  if (t.subTypes.empty()) t.subTypes.reserve(kSubTypeRoom);
  t.subTypesPresent = true;
}

void loadSystems(DailyTables& t, platform::Platform& os, const NetworkView& network) {
  fixDay(t, os);
  t.systems.clear();
  t.systemAt.assign(65536, -1);
  const std::string path = dailyTableName(network.directory, TableKind::System, t.month, t.day);
  bool missing = false;
  auto file = loadSystemTrafficFile(os, path, &missing);
  if (file && std::adjacent_find(file->begin(), file->end(), [](const auto& a, const auto& b) {
                return a.system >= b.system;
              }) == file->end()) {
    // A file the meter wrote is sorted with unique systems: it is taken as
    // it is and indexed in place.
    t.systems = std::move(*file);
    for (size_t i = 0; i < t.systems.size(); ++i) t.systemAt[t.systems[i].system] = static_cast<int32_t>(i);
  } else if (file) {
    // Folded in by key straight into the table's own index.
    t.systems.reserve(file->size() + 1);
    for (const auto& r : *file) {
      int32_t& at = t.systemAt[r.system];
      if (at < 0) {
        at = static_cast<int32_t>(t.systems.size());
        t.systems.push_back(r);
        continue;
      }
      SystemTrafficRecord& into = t.systems[static_cast<size_t>(at)];
      into.localPosts += r.localPosts;
      into.localBytes += r.localBytes;
      into.thruPosts += r.thruPosts;
      into.thruBytes += r.thruBytes;
    }
  } else if (!missing) {
    t.systemsUnreadable = true;
    reportUnreadable(os, path);
  }
  t.systemsPresent = true;
}

// The record of the packed name `key` in the sub-type table, or null.
PackedSubTraffic* findSubType(DailyTables& t, uint64_t key) {
  auto sortedEnd = t.subTypes.begin() + static_cast<std::ptrdiff_t>(std::min(t.subTypesSorted, t.subTypes.size()));
  auto at = std::lower_bound(t.subTypes.begin(), sortedEnd, key,
                             [](const PackedSubTraffic& r, uint64_t k) { return r.name < k; });
  if (at != sortedEnd && at->name == key) return &*at;
  auto found = t.subTypeAt.find(key);
  return found == t.subTypeAt.end() ? nullptr : &t.subTypes[found->second];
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

template <typename Record, typename Sort>
bool saveTable(platform::Platform& os, std::vector<Record>& records, const std::string& name, Sort sort,
               long long* refusedSize) noexcept {
  try {
    if (records.empty()) return true;
    sort(records, 0, static_cast<long>(records.size()) - 1);
    return replaceTableFile(os, name, std::span<const Record>(records));
  } catch (const std::bad_alloc& refusal) {
    // No memory left to write with: the old file stays as it was.
    noteRefusal(refusal, refusedSize);
    return false;
  }
}

}  // namespace

void recordSubTypePost(DailyTables& t, platform::Platform& os, const NetworkView& network,
                       std::string_view name, uint8_t dest) {
  addSubTypePosts(t, os, network, name, 1, dest);
}

void addSubTypePosts(DailyTables& t, platform::Platform& os, const NetworkView& network,
                     std::string_view name, uint32_t count, uint8_t dest) {
  if (!t.subTypesPresent) loadSubTypes(t, os, network);
  if (t.subTypesUnreadable) return;
  t.subTypesSorted = std::min(t.subTypesSorted, t.subTypes.size());
  if (t.subTypeAt.size() != t.subTypes.size() - t.subTypesSorted) {
    // The records after the sorted run, each name unique.
    t.subTypeAt.clear();
    for (size_t i = t.subTypesSorted; i < t.subTypes.size(); ++i)
      t.subTypeAt.emplace(t.subTypes[i].name, static_cast<uint32_t>(i));
  }
  t.subTypesDirty = true;
  // A post's text has no zero byte; a record holds 7 characters of it.
  const uint64_t key = orderedTextKey(name.substr(0, SubTrafficRecord::kNameMax));
  if (PackedSubTraffic* r = findSubType(t, key)) {
    r->count = static_cast<uint16_t>(r->count + count);
    r->dest = dest;
    return;
  }
  PackedSubTraffic add;
  add.name = key;
  add.dest = dest;
  add.count = static_cast<uint16_t>(count);
  t.subTypes.push_back(add);
  t.subTypeAt.emplace(key, static_cast<uint32_t>(t.subTypes.size() - 1));
}

void recordSystemPost(DailyTables& t, platform::Platform& os, const NetworkView& network,
                      uint16_t system, uint32_t bytes, bool through) {
  SystemTrafficRecord add;
  add.system = system;
  (through ? add.thruPosts : add.localPosts) = 1;
  (through ? add.thruBytes : add.localBytes) = bytes;
  addSystemPosts(t, os, network, add);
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
  SystemTrafficRecord& r = t.systems[static_cast<size_t>(at)];
  r.localPosts += add.localPosts;
  r.localBytes += add.localBytes;
  r.thruPosts += add.thruPosts;
  r.thruBytes += add.thruBytes;
}

bool saveSubTypeTable(DailyTables& t, platform::Platform& os, const NetworkView& network,
                      long long* refusedSize) {
  if (!t.subTypesPresent || t.subTypesUnreadable || !t.daySet) return true;
  t.subTypeAt.clear();  // the save sorts the table
  // The sorted run needs no second look: only counts change in it.
  const size_t known = std::min(t.subTypesSorted, t.subTypes.size());
  t.subTypesSorted = 0;
  std::string name;
  try {
    name = dailyTableName(network.directory, TableKind::SubType, t.month, t.day);
  } catch (const std::bad_alloc& refusal) {
    noteRefusal(refusal, refusedSize);
    return false;
  }
  return saveTable(
      os, t.subTypes, name,
      [known](std::vector<PackedSubTraffic>& r, long lo, long hi) {
        sortRange(std::span<PackedSubTraffic>(r), lo, hi, known,
                  [](const PackedSubTraffic& a, const PackedSubTraffic& b) { return a.name < b.name; });
      },
      refusedSize);
}

bool saveSystemTable(DailyTables& t, platform::Platform& os, const NetworkView& network,
                     long long* refusedSize) {
  if (!t.systemsPresent || t.systemsUnreadable || !t.daySet) return true;
  t.systemAt.clear();  // the save sorts the table
  std::string name;
  try {
    name = dailyTableName(network.directory, TableKind::System, t.month, t.day);
  } catch (const std::bad_alloc& refusal) {
    noteRefusal(refusal, refusedSize);
    return false;
  }
  return saveTable(
      os, t.systems, name,
      [](std::vector<SystemTrafficRecord>& r, long lo, long hi) { sortSystemTrafficRecords(r, lo, hi); },
      refusedSize);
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
