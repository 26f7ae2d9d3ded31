#include "viewer/tables.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/format.h"
#include "common/sub_type_name.h"
#include "viewer/input.h"
#include "stats/reports.h"
#include "viewer/text_escape.h"

namespace tarvelin::viewer {

namespace {

std::string scopeText(TableScope scope) { return scope == TableScope::Daily ? "daily" : "monthly"; }

// Whether the keys ascend, as the meter writes them: no key repeats then.
bool keysAscend(TableName name, std::span<const uint8_t> bytes) {
  if (name.kind == TableKind::SubType) {
    size_t n = bytes.size() / SubTrafficRecord::kSize;
    auto nameAt = [&](size_t i) { return SubTypeName::ofField(bytes.data() + i * SubTrafficRecord::kSize); };
    bool ascending = true;
    if (n > 0) {
      SubTypeName last = nameAt(0);
      for (size_t i = 1; i < n && ascending; ++i) {
        const SubTypeName next = nameAt(i);
        ascending = last < next;
        last = next;
      }
    }
    return ascending;
  }
  size_t n = bytes.size() / SystemTrafficRecord::kSize;
  auto systemAt = [&](size_t i) { return getU16(bytes, i * SystemTrafficRecord::kSize); };
  bool ascending = true;
  for (size_t i = 1; i < n && ascending; ++i) ascending = systemAt(i - 1) < systemAt(i);
  return ascending;
}

// Of a table whose keys do not ascend: whether a key repeats. The names
// sorted, or a mark per system number.
bool hasRepeatedKey(TableName name, std::span<const uint8_t> bytes) {
  if (name.kind == TableKind::SubType) {
    size_t n = bytes.size() / SubTrafficRecord::kSize;
    std::vector<SubTypeName> keys;
    keys.reserve(n);
    for (size_t i = 0; i < n; ++i) keys.push_back(SubTypeName::ofField(bytes.data() + i * SubTrafficRecord::kSize));
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  }
  std::vector<bool> met(65536, false);
  for (size_t at = 0; at + SystemTrafficRecord::kSize <= bytes.size(); at += SystemTrafficRecord::kSize) {
    uint16_t system = SystemTrafficRecord::decode(bytes.subspan(at)).system;
    if (met[system]) return true;
    met[system] = true;
  }
  return false;
}

}  // namespace

size_t Table::trailingBytes() const {
  size_t size = name.kind == TableKind::SubType ? SubTrafficRecord::kSize : SystemTrafficRecord::kSize;
  // A sub-type file of 25 bytes holds two 11-byte records and 3 bytes over.
  return static_cast<size_t>(fileLength % size);
}

bool checkTableImage(const std::string& path, TableName name, std::span<const uint8_t> bytes,
                     Problems& problems) {
  size_t recordSize = name.kind == TableKind::SubType ? SubTrafficRecord::kSize : SystemTrafficRecord::kSize;
  if (bytes.size() < recordSize) {
    problems.add(kExitDamaged, format("%s: %zu bytes, not one whole %zu-byte record; the meter "
                                      "writes no report for it",
                                      path.c_str(), bytes.size(), recordSize));
    return true;
  }
  if (size_t rest = bytes.size() % recordSize) {
    problems.add(kExitDamaged,
                 format("%s: %zu bytes after the last whole record (a record is %zu bytes); "
                        "they are left out, as the meter leaves them out",
                        path.c_str(), rest, recordSize));
  }
  // Keys are unique in every table the meter writes. Whether any repeats is
  // told by the order of the names (SubTypeName, the bytes a record holds),
  // sorted when they are out of order, or
  // by a mark per system number; only a table with a repeat is counted
  // through by key for its lines.
  if (keysAscend(name, bytes)) return true;
  if (!hasRepeatedKey(name, bytes)) return false;
  std::map<std::string, int> seen;
  size_t n = bytes.size() / recordSize;
  if (name.kind == TableKind::SubType) {
    for (size_t i = 0; i < n; ++i)
      ++seen[std::string(SubTypeName::ofField(bytes.data() + i * recordSize).text())];
  } else {
    for (size_t i = 0; i < n; ++i)
      ++seen[std::to_string(SystemTrafficRecord::decode(bytes.subspan(i * recordSize)).system)];
  }
  for (const auto& [key, times] : seen) {
    if (times > 1) {
      problems.add(kExitDamaged,
                   format("%s: %s %s occurs %d times; a table holds each key once",
                          path.c_str(), name.kind == TableKind::SubType ? "sub-type" : "system",
                          bytesToUtf8(key).c_str(), times));
    }
  }
  return false;
}

Table decodeTable(const std::string& path, TableName name, const std::vector<uint8_t>& bytes,
                  Problems& problems) {
  Table table;
  table.path = path;
  table.name = name;
  // The full length is kept because the decoded records no longer show how many bytes were left
  // over; trailingBytes works from it.
  table.fileLength = bytes.size();
  if (name.kind == TableKind::SubType) {
    table.subTypes = decodeSubTraffic(bytes);
  } else {
    table.systems = decodeSystemTraffic(bytes);
  }
  checkTableImage(path, name, bytes, problems);
  return table;
}

namespace {
// A table file's bytes, or none with the reason among `problems` (or only
// in `missing`, when that is given and no file of the name is there).
std::unique_ptr<std::vector<uint8_t>> readTableFile(platform::Platform& os, const std::string& path,
                                                   Problems& problems, bool* missing = nullptr) {
  OpenFailure failure;
  auto bytes = readBoundedFile(os, path, kTableFileLimit, failure);
  if (missing) *missing = !bytes && failure.missing;
  if (!bytes && !(missing && *missing)) problems.add(failure.code, failure.message);
  return bytes;
}
}  // namespace

std::optional<Table> loadTable(platform::Platform& os, const std::string& path, TableName name,
                               Problems& problems) {
  auto bytes = readTableFile(os, path, problems);
  if (!bytes) return std::nullopt;
  return decodeTable(path, name, *bytes, problems);
}

std::optional<TableImage> loadTableImage(platform::Platform& os, const std::string& path, TableName name,
                                         Problems& problems, bool* missing, std::vector<uint8_t> storage) {
  OpenFailure failure;
  bool read = readBoundedFileInto(os, path, kTableFileLimit, failure, storage);
  if (missing) *missing = !read && failure.missing;
  if (!read) {
    if (!(missing && *missing)) problems.add(failure.code, failure.message);
    return std::nullopt;
  }
  const bool ascending = checkTableImage(path, name, storage, problems);
  return TableImage{name, std::move(storage), ascending};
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
      out += lead + csvField(r.name.text()) + "," + std::to_string(r.count) + "," + std::string(destText(r.dest)) + "," +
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
      out += "{\"subtype\": " + jsonString(r.name.text()) + ", \"msgs\": " + std::to_string(r.count) +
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
