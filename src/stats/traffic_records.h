// The records of the traffic statistics files and the files themselves.
// A table file is its records back to back, packed and little-endian, with
// no header; its record count is its length divided by the record size, and
// a trailing partial record is ignored. The daily tables (SUBDmmdd.DAT,
// CONDmmdd.DAT) and the monthly tables (SUBMmmyy.DAT, CONMmmyy.DAT) share
// these two formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/le.h"
#include "common/sub_type_name.h"
#include "platform/platform.h"

namespace tarvelin {

// Where the latest post of a sub-type went.
enum : uint8_t { kDestLocal = 1, kDestThru = 2, kDestBoth = 3 };

// One sub-type's tally, 11 bytes: name (8, its field as SubTypeName holds
// it), dest (1), count (u16, wraps).
struct SubTrafficRecord {
  static constexpr size_t kSize = 11;
  SubTypeName name;
  uint8_t dest = 0;
  uint16_t count = 0;

  // Reads the record at the start of `b` (at least kSize bytes).
  static SubTrafficRecord decode(std::span<const uint8_t> b) {
    return {SubTypeName::ofField(b.data()), b[8], getU16(b, 9)};
  }
  // Writes the record into the first kSize bytes of `b`.
  void encode(std::span<uint8_t> b) const {
    name.store(b.data());
    b[8] = dest;
    putU16(b, 9, count);
  }
  bool operator==(const SubTrafficRecord&) const = default;
};

// One system's tally, 18 bytes: system (u16, the key), localPosts,
// localBytes, thruPosts, thruBytes (u32 each, wrapping).
struct SystemTrafficRecord {
  static constexpr size_t kSize = 18;
  uint16_t system = 0;
  uint32_t localPosts = 0;
  uint32_t localBytes = 0;
  uint32_t thruPosts = 0;
  uint32_t thruBytes = 0;

  static SystemTrafficRecord decode(std::span<const uint8_t> b) {
    return {getU16(b, 0), getU32(b, 2), getU32(b, 6), getU32(b, 10), getU32(b, 14)};
  }
  void encode(std::span<uint8_t> b) const {
    putU16(b, 0, system);
    putU32(b, 2, localPosts);
    putU32(b, 6, localBytes);
    putU32(b, 10, thruPosts);
    putU32(b, 14, thruBytes);
  }
  bool operator==(const SystemTrafficRecord&) const = default;
};

// Every whole record of a file image, in file order.
template <typename Record>
std::vector<Record> decodeRecords(std::span<const uint8_t> bytes) {
  std::vector<Record> out;
  const size_t n = bytes.size() / Record::kSize;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(Record::decode(bytes.subspan(i * Record::kSize)));
  return out;
}
inline std::vector<SubTrafficRecord> decodeSubTraffic(std::span<const uint8_t> bytes) {
  return decodeRecords<SubTrafficRecord>(bytes);
}
inline std::vector<SystemTrafficRecord> decodeSystemTraffic(std::span<const uint8_t> bytes) {
  return decodeRecords<SystemTrafficRecord>(bytes);
}

// A file's content produced a piece at a time: each call fills the front of
// `room` and says how many bytes it filled; 0 ends the content.
// A negative count ends it as failed: nothing is put in place.
using ContentPieces = std::function<int64_t(std::span<uint8_t> room)>;

// Writes `bytes` (or the pieces) as the whole content of `path`'s temporary file
// (temporaryName, file_names.h), through to the disk, and leaves it there
// for the caller to rename. True when it is whole on disk; on failure it is
// removed.
bool writeOwnTemporary(platform::Platform& os, const std::string& path,
                       std::span<const uint8_t> bytes);
bool writeOwnTemporary(platform::Platform& os, const std::string& path, const ContentPieces& pieces);

// Writes `bytes` as the whole content of `path`: into its temporary file
// (writeOwnTemporary), which is then renamed over `path`. A crash or a
// full disk therefore leaves either the old file or the new one, never a
// truncated one. True when the new content is in place; on failure the old
// file is untouched and the temporary file removed.
bool replaceOwnFile(platform::Platform& os, const std::string& path,
                    std::span<const uint8_t> bytes);
bool replaceOwnFile(platform::Platform& os, const std::string& path, const ContentPieces& pieces);

// Renames `temp`, the temporary file that writeOwnTemporary wrote for
// `path` (temporaryName(path), taken before the write, so that nothing but
// the rename comes after it), over `path`. A refused rename removes the
// temporary file, and the old file stays. True when the new file is in
// place.
bool putTemporaryInPlace(platform::Platform& os, const std::string& temp, const std::string& path);

}  // namespace tarvelin
