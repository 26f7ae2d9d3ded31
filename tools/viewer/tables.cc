#include "viewer/tables.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/format.h"
#include "common/short_key.h"
#include "viewer/input.h"
#include "stats/reports.h"
#include "viewer/text_escape.h"

namespace tarvelin::viewer {

namespace {

std::string scopeText(TableScope scope) { return scope == TableScope::Daily ? "daily" : "monthly"; }

bool hasRepeatedKey(const Table& table) {
  if (table.name.kind == TableKind::SubType) {
    // The meter writes its tables in ascending order: nothing repeats there.
    const auto& subs = table.subTypes;
    if (std::adjacent_find(subs.begin(), subs.end(), [](const SubTrafficRecord& a, const SubTrafficRecord& b) {
          return !(a.name < b.name);
        }) == subs.end())
      return false;
    std::vector<uint64_t> keys;
    keys.reserve(table.subTypes.size());
    for (const auto& r : table.subTypes) {
      if (r.name.size() > kShortKeyMax) return true;  // not from a record: counted the long way
      keys.push_back(shortTextKey(r.name));
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  }
  std::vector<bool> met(65536, false);
  for (const auto& r : table.systems) {
    if (met[r.system]) return true;
    met[r.system] = true;
  }
  return false;
}

}  // namespace

size_t Table::trailingBytes() const {
  size_t size = name.kind == TableKind::SubType ? SubTrafficRecord::kSize : SystemTrafficRecord::kSize;
  return static_cast<size_t>(fileLength % size);
}

Table decodeTable(const std::string& path, TableName name, const std::vector<uint8_t>& bytes,
                  Problems& problems) {
  Table table;
  table.path = path;
  table.name = name;
  table.fileLength = bytes.size();
  size_t recordSize;
  if (name.kind == TableKind::SubType) {
    table.subTypes = decodeSubTraffic(bytes);
    recordSize = SubTrafficRecord::kSize;
  } else {
    table.systems = decodeSystemTraffic(bytes);
    recordSize = SystemTrafficRecord::kSize;
  }
  if (table.records() == 0) {
    problems.add(kExitDamaged, format("%s: %zu bytes, not one whole %zu-byte record; the meter "
                                      "writes no report for it",
                                      path.c_str(), bytes.size(), recordSize));
    return table;
  }
  if (size_t rest = table.trailingBytes()) {
    problems.add(kExitDamaged,
                 format("%s: %zu bytes after the last whole record (a record is %zu bytes); "
                        "they are left out, as the meter leaves them out",
                        path.c_str(), rest, recordSize));
  }
  // Keys are unique in every table the meter writes. Whether any repeats is
  // told by a sort of the keys as numbers (a name's record holds at most 7
  // bytes, so its shortTextKey is exact) or by a mark per system number;
  // only a table with a repeat is counted through by key for its lines.
  if (!hasRepeatedKey(table)) return table;
  std::map<std::string, int> seen;
  if (name.kind == TableKind::SubType) {
    for (const auto& r : table.subTypes) ++seen[r.name];
  } else {
    for (const auto& r : table.systems) ++seen[std::to_string(r.system)];
  }
  for (const auto& [key, times] : seen) {
    if (times > 1) {
      problems.add(kExitDamaged,
                   format("%s: %s %s occurs %d times; a table holds each key once",
                          path.c_str(), name.kind == TableKind::SubType ? "sub-type" : "system",
                          bytesToUtf8(key).c_str(), times));
    }
  }
  return table;
}

std::optional<Table> loadTable(platform::Platform& os, const std::string& path, TableName name,
                               Problems& problems) {
  OpenFailure failure;
  auto bytes = readWholeFile(os, path, kTableFileLimit, failure);
  if (!bytes) {
    problems.add(failure.code, failure.message);
    return std::nullopt;
  }
  return decodeTable(path, name, *bytes, problems);
}

std::string tableReportText(const Table& table) {
  return table.name.kind == TableKind::SubType ? subTypeReportText(table.subTypes)
                                               : systemReportText(table.systems);
}

std::string tableCsvHeader(TableKind kind) {
  return kind == TableKind::SubType ? "subtype,msgs,dest,dest_code"
                                    : "system,local_posts,local_bytes,local_kbytes,thru_posts,thru_bytes,"
                                      "thru_kbytes,total_posts,total_bytes,total_kbytes";
}

std::string tableCsvRows(const Table& table, const std::string& lead) {
  std::string out;
  if (table.name.kind == TableKind::SubType) {
    for (const auto& r : table.subTypes) {
      out += lead + csvField(r.name) + "," + std::to_string(r.count) + "," + std::string(destText(r.dest)) + "," +
             std::to_string(r.dest) + "\r\n";
    }
    return out;
  }
  for (const auto& r : table.systems) {
    uint64_t posts = uint64_t{r.localPosts} + r.thruPosts;
    uint64_t bytes = uint64_t{r.localBytes} + r.thruBytes;
    out += lead + format("%u,%u,%u,%llu,%u,%u,%llu,%llu,%llu,%llu\r\n", unsigned{r.system},
                         unsigned{r.localPosts}, unsigned{r.localBytes},
                         static_cast<unsigned long long>(toKBytes(r.localBytes)), unsigned{r.thruPosts},
                         unsigned{r.thruBytes}, static_cast<unsigned long long>(toKBytes(r.thruBytes)),
                         static_cast<unsigned long long>(posts), static_cast<unsigned long long>(bytes),
                         static_cast<unsigned long long>(toKBytes(bytes)));
  }
  return out;
}

std::string tableCsv(const Table& table) { return tableCsvHeader(table.name.kind) + "\r\n" + tableCsvRows(table, ""); }

std::string tableJson(const Table& table, const std::string& network, const std::string& period) {
  std::string out = "{\"file\": " + jsonString(table.path) + ", \"kind\": \"" +
                    (table.name.kind == TableKind::SubType ? "subtype" : "system") +
                    "\", \"scope\": \"" + scopeText(table.name.scope) +
                    "\", \"bytes\": " + std::to_string(table.fileLength) +
                    ", \"trailing_bytes\": " + std::to_string(table.trailingBytes()) +
                    ", \"schema_version\": " + std::to_string(kJsonSchemaVersion) +
                    ", \"network\": " + jsonString(network) +
                    ", \"period\": " + (period.empty() ? std::string("null") : "\"" + period + "\"") +
                    ", \"records\": [";
  bool first = true;
  if (table.name.kind == TableKind::SubType) {
    for (const auto& r : table.subTypes) {
      out += first ? "\n  " : ",\n  ";
      first = false;
      out += "{\"subtype\": " + jsonString(r.name) + ", \"msgs\": " + std::to_string(r.count) +
             ", \"dest\": \"" + std::string(destText(r.dest)) +
             "\", \"dest_code\": " + std::to_string(r.dest) + "}";
    }
    out += first ? "]}" : "\n]}";
    return out;
  }
  uint64_t totals[6] = {};
  for (const auto& r : table.systems) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    uint64_t posts = uint64_t{r.localPosts} + r.thruPosts;
    uint64_t bytes = uint64_t{r.localBytes} + r.thruBytes;
    out += format("{\"system\": %u, \"local_posts\": %u, \"local_bytes\": %u, \"local_kbytes\": %llu, "
                  "\"thru_posts\": %u, \"thru_bytes\": %u, \"thru_kbytes\": %llu, \"total_posts\": %llu, "
                  "\"total_bytes\": %llu, \"total_kbytes\": %llu}",
                  unsigned{r.system}, unsigned{r.localPosts}, unsigned{r.localBytes},
                  static_cast<unsigned long long>(toKBytes(r.localBytes)), unsigned{r.thruPosts},
                  unsigned{r.thruBytes}, static_cast<unsigned long long>(toKBytes(r.thruBytes)),
                  static_cast<unsigned long long>(posts), static_cast<unsigned long long>(bytes),
                  static_cast<unsigned long long>(toKBytes(bytes)));
    totals[0] += r.localPosts;
    totals[1] += r.localBytes;
    totals[2] += r.thruPosts;
    totals[3] += r.thruBytes;
    totals[4] += posts;
    totals[5] += bytes;
  }
  out += first ? "]" : "\n]";
  out += format(", \"totals\": {\"local_posts\": %llu, \"local_bytes\": %llu, \"local_kbytes\": "
                "%llu, \"thru_posts\": %llu, \"thru_bytes\": %llu, \"thru_kbytes\": %llu, "
                "\"total_posts\": %llu, \"total_bytes\": %llu, \"total_kbytes\": %llu}}",
                static_cast<unsigned long long>(totals[0]), static_cast<unsigned long long>(totals[1]),
                static_cast<unsigned long long>(toKBytes(totals[1])),
                static_cast<unsigned long long>(totals[2]), static_cast<unsigned long long>(totals[3]),
                static_cast<unsigned long long>(toKBytes(totals[3])),
                static_cast<unsigned long long>(totals[4]), static_cast<unsigned long long>(totals[5]),
                static_cast<unsigned long long>(toKBytes(totals[5])));
  return out;
}

}  // namespace tarvelin::viewer
