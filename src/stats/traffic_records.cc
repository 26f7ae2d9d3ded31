#include "stats/traffic_records.h"

#include <unordered_map>

#include "common/le.h"
#include "common/short_key.h"
#include "common/whole_file.h"
#include "fileio/shared_file.h"
#include "stats/file_names.h"
#include "stats/temporary_file.h"

namespace tarvelin {

SubTrafficRecord SubTrafficRecord::decode(std::span<const uint8_t> b) {
  SubTrafficRecord r;
  r.name = getText(b, 0, kNameMax);
  r.dest = b[8];
  r.count = getU16(b, 9);
  return r;
}

void SubTrafficRecord::encode(std::span<uint8_t> b) const {
  putText(b, 0, kNameMax + 1, name);
  b[8] = dest;
  putU16(b, 9, count);
}

SystemTrafficRecord SystemTrafficRecord::decode(std::span<const uint8_t> b) {
  SystemTrafficRecord r;
  r.system = getU16(b, 0);
  r.localPosts = getU32(b, 2);
  r.localBytes = getU32(b, 6);
  r.thruPosts = getU32(b, 10);
  r.thruBytes = getU32(b, 14);
  return r;
}

void SystemTrafficRecord::encode(std::span<uint8_t> b) const {
  putU16(b, 0, system);
  putU32(b, 2, localPosts);
  putU32(b, 6, localBytes);
  putU32(b, 10, thruPosts);
  putU32(b, 14, thruBytes);
}

namespace {

template <typename Record>
std::vector<Record> decodeAll(std::span<const uint8_t> bytes) {
  std::vector<Record> out;
  size_t n = bytes.size() / Record::kSize;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(Record::decode(bytes.subspan(i * Record::kSize)));
  return out;
}

template <typename Record>
std::vector<uint8_t> encodeAll(std::span<const Record> records) {
  std::vector<uint8_t> out(records.size() * Record::kSize);
  std::span<uint8_t> image(out);
  for (size_t i = 0; i < records.size(); ++i) records[i].encode(image.subspan(i * Record::kSize));
  return out;
}

template <typename Record>
std::optional<std::vector<Record>> loadAll(platform::Platform& os, const std::string& path, bool* missing) {
  auto bytes = readWholeFile(os, path, missing);
  if (!bytes) return std::nullopt;
  return decodeAll<Record>(*bytes);
}

}  // namespace

std::vector<SubTrafficRecord> decodeSubTraffic(std::span<const uint8_t> bytes) {
  return decodeAll<SubTrafficRecord>(bytes);
}
std::vector<SystemTrafficRecord> decodeSystemTraffic(std::span<const uint8_t> bytes) {
  return decodeAll<SystemTrafficRecord>(bytes);
}
std::vector<uint8_t> encodeSubTraffic(std::span<const SubTrafficRecord> records) {
  return encodeAll(records);
}
std::vector<uint8_t> encodeSystemTraffic(std::span<const SystemTrafficRecord> records) {
  return encodeAll(records);
}

void addSubTraffic(std::vector<SubTrafficRecord>& table, const SubTrafficRecord& add) {
  for (auto& r : table) {
    if (r.name == add.name) {
      r.count = static_cast<uint16_t>(r.count + add.count);
      r.dest = add.dest;
      return;
    }
  }
  table.push_back(add);
}

void addSystemTraffic(std::vector<SystemTrafficRecord>& table, const SystemTrafficRecord& add) {
  for (auto& r : table) {
    if (r.system == add.system) {
      r.localPosts += add.localPosts;
      r.localBytes += add.localBytes;
      r.thruPosts += add.thruPosts;
      r.thruBytes += add.thruBytes;
      return;
    }
  }
  table.push_back(add);
}

void addAllSubTraffic(std::vector<SubTrafficRecord>& table, std::span<const SubTrafficRecord> adds) {
  if (adds.empty()) return;
  // Where each name stands in the table. A name longer than a record holds
  // is never written by this program; a table holding one is folded by the
  // linear search, which the index cannot key.
  std::unordered_map<uint64_t, size_t> at;
  at.reserve(table.size() + adds.size());
  auto indexable = [](const SubTrafficRecord& r) { return r.name.size() <= SubTrafficRecord::kNameMax; };
  for (size_t i = 0; i < table.size(); ++i) {
    if (!indexable(table[i])) {
      for (const auto& r : adds) addSubTraffic(table, r);
      return;
    }
    at.emplace(shortTextKey(table[i].name), i);
  }
  table.reserve(table.size() + adds.size());
  for (const auto& r : adds) {
    if (!indexable(r)) {
      addSubTraffic(table, r);
      at.clear();
      for (size_t i = 0; i < table.size(); ++i)
        if (indexable(table[i])) at.emplace(shortTextKey(table[i].name), i);
      continue;
    }
    auto [found, added] = at.emplace(shortTextKey(r.name), table.size());
    if (added) {
      table.push_back(r);
      continue;
    }
    SubTrafficRecord& into = table[found->second];
    into.count = static_cast<uint16_t>(into.count + r.count);
    into.dest = r.dest;
  }
}

void addAllSystemTraffic(std::vector<SystemTrafficRecord>& table,
                         std::span<const SystemTrafficRecord> adds) {
  if (adds.empty()) return;
  // Every system number has its slot: -1 until the table holds it.
  std::vector<int32_t> at(65536, -1);
  for (size_t i = 0; i < table.size(); ++i)
    if (at[table[i].system] < 0) at[table[i].system] = static_cast<int32_t>(i);
  table.reserve(table.size() + adds.size());
  for (const auto& r : adds) {
    int32_t& slot = at[r.system];
    if (slot < 0) {
      slot = static_cast<int32_t>(table.size());
      table.push_back(r);
      continue;
    }
    SystemTrafficRecord& into = table[static_cast<size_t>(slot)];
    into.localPosts += r.localPosts;
    into.localBytes += r.localBytes;
    into.thruPosts += r.thruPosts;
    into.thruBytes += r.thruBytes;
  }
}

bool writeOwnTemporary(platform::Platform& os, const std::string& path,
                       std::span<const uint8_t> bytes) {
  if (path.empty()) return false;
  std::string temp = temporaryName(path);
  // Exhausted memory half-way, the open included: the temporary file goes.
  TemporaryFileGuard cleanup(os, temp);
  fileio::Stream out = fileio::openPlainStream(os, temp, "w+b");
  if (!out) {
    cleanup.release();  // nothing was made
    return false;
  }
  bool ok = bytes.empty() || fileio::writeStream(bytes.data(), 1, bytes.size(), out) == bytes.size();
  ok = ok && out->flush() && out->file().sync();
  ok = fileio::closeStream(out) && ok;
  if (!ok) {
    cleanup.removeNow();
    return false;
  }
  cleanup.release();
  return true;
}

bool replaceOwnFile(platform::Platform& os, const std::string& path,
                    std::span<const uint8_t> bytes) {
  // The name is taken first: once the temporary file is written, nothing
  // but the rename and its clean-up may come before the file is in place.
  std::string temp = temporaryName(path);
  if (!writeOwnTemporary(os, path, bytes)) return false;
  // Until the rename, the old file is untouched.
  TemporaryFileGuard cleanup(os, temp);
  if (os.rename(temp, path)) {
    cleanup.release();
    return true;
  }
  cleanup.removeNow();
  return false;
}

std::optional<std::vector<SubTrafficRecord>> loadSubTrafficFile(platform::Platform& os,
                                                               const std::string& path, bool* missing) {
  return loadAll<SubTrafficRecord>(os, path, missing);
}

std::optional<std::vector<SystemTrafficRecord>> loadSystemTrafficFile(platform::Platform& os,
                                                                     const std::string& path,
                                                                     bool* missing) {
  return loadAll<SystemTrafficRecord>(os, path, missing);
}

}  // namespace tarvelin
