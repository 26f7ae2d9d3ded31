#include "stats/daily_tables.h"

#include <algorithm>
#include <new>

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
  std::string line = path + " cannot be read; this run's counts are not added to it.\n";
  os.writeErr(line);
}

void loadSubTypes(DailyTables& t, platform::Platform& os, const NetworkView& network) {
  fixDay(t, os);
  t.subTypes.clear();
  t.subTypes.reserve(kSubTypeRoom);
  // Every record of the file is loaded; folding them through addSubTraffic
  // keeps the keys unique even in a file that was not written here.
  const std::string path = dailyTableName(network.directory, TableKind::SubType, t.month, t.day);
  bool missing = false;
  auto file = loadSubTrafficFile(os, path, &missing);
  if (file) {
    for (const auto& r : *file) addSubTraffic(t.subTypes, r);
  } else if (!missing) {
    t.subTypesUnreadable = true;
    reportUnreadable(os, path);
  }
  t.subTypesPresent = true;
}

void loadSystems(DailyTables& t, platform::Platform& os, const NetworkView& network) {
  fixDay(t, os);
  t.systems.clear();
  const std::string path = dailyTableName(network.directory, TableKind::System, t.month, t.day);
  bool missing = false;
  auto file = loadSystemTrafficFile(os, path, &missing);
  if (file) {
    t.systems.reserve(file->size() + 1);
    for (const auto& r : *file) addSystemTraffic(t.systems, r);
  } else if (!missing) {
    t.systemsUnreadable = true;
    reportUnreadable(os, path);
  }
  t.systemsPresent = true;
}

// Notes the size that a refused allocation asked for.
void noteRefusal(const std::bad_alloc& refusal, long* refusedSize) {
  if (!refusedSize) return;
  const auto* oom = dynamic_cast<const OutOfMemory*>(&refusal);
  *refusedSize = oom ? oom->size() : 0;
}

template <typename Record, typename Sort, typename Encode>
bool saveTable(platform::Platform& os, std::vector<Record>& records, const std::string& name, Sort sort,
               Encode encode, long* refusedSize) noexcept {
  try {
    if (records.empty()) return true;
    sort(records, 0, static_cast<long>(records.size()) - 1);
    return replaceOwnFile(os, name, encode(records));
  } catch (const std::bad_alloc& refusal) {
    // No memory left to write with: the old file stays as it was.
    noteRefusal(refusal, refusedSize);
    return false;
  }
}

}  // namespace

void recordSubTypePost(DailyTables& t, platform::Platform& os, const NetworkView& network,
                       std::string_view name, uint8_t dest) {
  if (!t.subTypesPresent) loadSubTypes(t, os, network);
  if (t.subTypesUnreadable) return;
  if (t.subTypeAt.size() != t.subTypes.size()) {
    t.subTypeAt.clear();
    for (uint32_t i = 0; i < t.subTypes.size(); ++i) t.subTypeAt.emplace(t.subTypes[i].name, i);
  }
  t.subTypesDirty = true;
  std::string key(name.substr(0, SubTrafficRecord::kNameMax));
  auto found = t.subTypeAt.find(key);
  if (found != t.subTypeAt.end()) {
    SubTrafficRecord& r = t.subTypes[found->second];
    r.count = static_cast<uint16_t>(r.count + 1);
    r.dest = dest;
    return;
  }
  SubTrafficRecord add;
  add.name = key;
  add.dest = dest;
  add.count = 1;
  t.subTypes.push_back(add);
  t.subTypeAt.emplace(std::move(key), static_cast<uint32_t>(t.subTypes.size() - 1));
}

void recordSystemPost(DailyTables& t, platform::Platform& os, const NetworkView& network,
                      uint16_t system, uint32_t bytes, bool through) {
  if (!t.systemsPresent) loadSystems(t, os, network);
  if (t.systemsUnreadable) return;
  if (t.systemAt.empty()) {
    t.systemAt.assign(65536, -1);
    for (size_t i = 0; i < t.systems.size(); ++i) t.systemAt[t.systems[i].system] = static_cast<int32_t>(i);
  }
  t.systemsDirty = true;
  int32_t& at = t.systemAt[system];
  if (at < 0) {
    SystemTrafficRecord add;
    add.system = system;
    t.systems.push_back(add);
    at = static_cast<int32_t>(t.systems.size() - 1);
  }
  SystemTrafficRecord& r = t.systems[static_cast<size_t>(at)];
  if (through) {
    r.thruPosts += 1;
    r.thruBytes += bytes;
  } else {
    r.localPosts += 1;
    r.localBytes += bytes;
  }
}

bool saveSubTypeTable(DailyTables& t, platform::Platform& os, const NetworkView& network,
                      long* refusedSize) {
  if (!t.subTypesPresent || t.subTypesUnreadable || !t.daySet) return true;
  t.subTypeAt.clear();  // the save sorts the table
  std::string name;
  try {
    name = dailyTableName(network.directory, TableKind::SubType, t.month, t.day);
  } catch (const std::bad_alloc& refusal) {
    noteRefusal(refusal, refusedSize);
    return false;
  }
  return saveTable(
      os, t.subTypes, name,
      [](std::vector<SubTrafficRecord>& r, long lo, long hi) { sortSubTrafficRecords(r, lo, hi); },
      [](const std::vector<SubTrafficRecord>& r) { return encodeSubTraffic(r); }, refusedSize);
}

bool saveSystemTable(DailyTables& t, platform::Platform& os, const NetworkView& network,
                     long* refusedSize) {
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
      [](const std::vector<SystemTrafficRecord>& r) { return encodeSystemTraffic(r); }, refusedSize);
}

void sortSubTrafficRecords(std::span<SubTrafficRecord> records, long lo, long hi) {
  if (hi <= lo) return;
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned characters, the order of the zero-terminated names.
  std::sort(records.begin() + lo, records.begin() + hi + 1,
            [](const SubTrafficRecord& a, const SubTrafficRecord& b) { return a.name < b.name; });
}

void sortSystemTrafficRecords(std::span<SystemTrafficRecord> records, long lo, long hi) {
  if (hi <= lo) return;
  std::sort(records.begin() + lo, records.begin() + hi + 1,
            [](const SystemTrafficRecord& a, const SystemTrafficRecord& b) { return a.system < b.system; });
}

}  // namespace tarvelin
