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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/le.h"
#include "platform/platform.h"
#include "stats/file_names.h"

namespace tarvelin {

// Where the latest post of a sub-type went.
enum : uint8_t { kDestLocal = 1, kDestThru = 2, kDestBoth = 3 };

// One sub-type's tally, 11 bytes: name (8, text of at most 7 characters and
// a zero byte), dest (1), count (u16, wraps).
struct SubTrafficRecord {
  static constexpr size_t kSize = 11;
  static constexpr size_t kNameMax = 7;
  std::string name;
  uint8_t dest = 0;
  uint16_t count = 0;

  // Reads the record at the start of `b` (at least kSize bytes). The name
  // ends at its zero byte and is never longer than 7 characters; the bytes
  // after the terminator carry no meaning.
  static SubTrafficRecord decode(std::span<const uint8_t> b);
  // Writes the record into the first kSize bytes of `b`, the name padded
  // with zero bytes.
  void encode(std::span<uint8_t> b) const;
  bool operator==(const SubTrafficRecord&) const = default;
};

// The same record read in place from a table file's image, as decode reads
// it: the name a view into the image, up to its zero byte, at most 7
// characters. For readers that only sum or check a table's records.
struct SubTrafficView {
  std::string_view name;
  uint8_t dest = 0;
  uint16_t count = 0;

  // Record `index` of `image` (which holds it whole).
  static SubTrafficView at(std::span<const uint8_t> image, size_t index) {
    const uint8_t* b = image.data() + index * SubTrafficRecord::kSize;
    size_t n = 0;
    while (n < SubTrafficRecord::kNameMax && b[n] != 0) ++n;
    return {std::string_view(reinterpret_cast<const char*>(b), n), b[8], getU16(image, index * SubTrafficRecord::kSize + 9)};
  }
};

// The same record with its name as an orderedTextKey (short_key.h): what a
// day's table holds in memory, so that loading, finding and sorting a large
// table builds no string and compares numbers. The file layout is the one
// above; a name decodes up to its zero byte, at most 7 characters.
struct PackedSubTraffic {
  static constexpr size_t kSize = 11;
  uint64_t name = 0;
  uint16_t count = 0;
  uint8_t dest = 0;
  // Room the struct has anyway, spelled out so that a copy moves two whole
  // words instead of its bytes piece by piece.
  uint8_t unused[5] = {};

  static PackedSubTraffic decode(std::span<const uint8_t> b);
  void encode(std::span<uint8_t> b) const;
  bool operator==(const PackedSubTraffic&) const = default;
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

  static SystemTrafficRecord decode(std::span<const uint8_t> b);
  void encode(std::span<uint8_t> b) const;
  bool operator==(const SystemTrafficRecord&) const = default;
};

// Every whole record of a file image, in file order.
std::vector<SubTrafficRecord> decodeSubTraffic(std::span<const uint8_t> bytes);
std::vector<SystemTrafficRecord> decodeSystemTraffic(std::span<const uint8_t> bytes);

// The key a table is ordered and summed by: a sub-type's packed name, a
// system's number.
inline uint64_t tableKey(const PackedSubTraffic& r) { return r.name; }
inline uint64_t tableKey(const SystemTrafficRecord& r) { return r.system; }

// The counts of `add` added into `into`, of the same key: the counters grow
// by its counters, wrapping, and a sub-type takes its dest, since the latest
// post decides it. Every table sums its records through these.
inline void addCounts(SubTrafficRecord& into, const SubTrafficRecord& add) {
  into.count = static_cast<uint16_t>(into.count + add.count);
  into.dest = add.dest;
}
inline void addCounts(PackedSubTraffic& into, const PackedSubTraffic& add) {
  into.count = static_cast<uint16_t>(into.count + add.count);
  into.dest = add.dest;
}
inline void addCounts(SystemTrafficRecord& into, const SystemTrafficRecord& add) {
  into.localPosts += add.localPosts;
  into.localBytes += add.localBytes;
  into.thruPosts += add.thruPosts;
  into.thruBytes += add.thruBytes;
}

// Adds one sub-type tally into a table, searched linearly by name: a record
// of the same name gets the counts added (wrapping) and takes the added
// record's dest, since the latest post decides it; a new name is appended.
// What addAllSubTraffic falls back on for a name too long for its index.
void addSubTraffic(std::vector<SubTrafficRecord>& table, const SubTrafficRecord& add);

// Adds every record of `adds`, in order, into `table`: a record whose key
// the table holds gets the counts added into the first record of that key
// (addCounts), a new key is appended, so keys stay unique - the same table
// as adding each in turn by a linear search, but each key is found through
// an index built once, so a load or a merge of n records costs O(n) rather
// than O(n^2). Every table is built through these.
void addAllSubTraffic(std::vector<SubTrafficRecord>& table, std::span<const SubTrafficRecord> adds);
void addAllSystemTraffic(std::vector<SystemTrafficRecord>& table,
                         std::span<const SystemTrafficRecord> adds);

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

// A table's file image (its records' encode, back to back) written by
// writeOwnTemporary, encoded a piece at a time rather than built whole
// first, and left there for the caller to put in place.
bool writeTableTemporary(platform::Platform& os, const std::string& path, std::span<const SubTrafficRecord> records);
bool writeTableTemporary(platform::Platform& os, const std::string& path, std::span<const PackedSubTraffic> records);

// Whether the table file at `path` of `kind` is in the order this program
// writes: ascending keys, each once (sub-types by name as unsigned bytes,
// systems by number). None when it cannot be opened or read; `*missing`,
// when given, is true when it does not exist.
std::optional<bool> tableFileInOrder(platform::Platform& os, const std::string& path, TableKind kind,
                                     bool* missing = nullptr);

// What became of a merge into a table file.
enum class TableMerge { Written, NotInOrder, Failed };

// Writes the temporary file of `path` (writeOwnTemporary, left there for
// the caller to put in place; Written) as `path`'s records merged with
// `adds`, one pass over both, holding neither file whole: `adds` and the
// file are in ascending key order with unique keys; a key in both gets the
// added counts (addCounts), every other record keeps its place in the
// order. A missing file merges as an empty one. A file found out of order
// (NotInOrder) or that cannot be read (Failed) leaves no temporary file.
// `path` itself is never written, and is closed again when this returns.
TableMerge stageMergedTableFile(platform::Platform& os, const std::string& path,
                                std::span<const PackedSubTraffic> adds);
TableMerge stageMergedTableFile(platform::Platform& os, const std::string& path,
                                std::span<const SystemTrafficRecord> adds);
bool writeTableTemporary(platform::Platform& os, const std::string& path,
                         std::span<const SystemTrafficRecord> records);

// Table files read whole: none when the file cannot be opened or read;
// `*missing`, when given, is true when it does not exist at all.
std::optional<std::vector<SubTrafficRecord>> loadSubTrafficFile(platform::Platform& os,
                                                               const std::string& path,
                                                               bool* missing = nullptr);
std::optional<std::vector<PackedSubTraffic>> loadPackedSubTrafficFile(platform::Platform& os,
                                                                     const std::string& path,
                                                                     bool* missing = nullptr);
std::optional<std::vector<SystemTrafficRecord>> loadSystemTrafficFile(platform::Platform& os,
                                                                     const std::string& path,
                                                                     bool* missing = nullptr);

}  // namespace tarvelin
