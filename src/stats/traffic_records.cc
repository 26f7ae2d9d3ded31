#include "stats/traffic_records.h"

#include "common/le.h"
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
