#include "stats/traffic_records.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "common/le.h"
#include "common/short_key.h"
#include "fileio/whole_file.h"
#include "fileio/shared_file.h"
#include "stats/file_names.h"
#include "stats/temporary_file.h"

namespace tarvelin {

SubTrafficRecord SubTrafficRecord::decode(std::span<const uint8_t> b) {
  SubTrafficRecord r;
  // The name up to its zero byte, in place in the string's own room.
  size_t n = 0;
  while (n < kNameMax && b[n] != 0) ++n;
  r.name.assign(reinterpret_cast<const char*>(b.data()), n);
  r.dest = b[8];
  r.count = getU16(b, 9);
  return r;
}

void SubTrafficRecord::encode(std::span<uint8_t> b) const {
  putText(b, 0, kNameMax + 1, name);
  b[8] = dest;
  putU16(b, 9, count);
}

namespace {

// The name of a sub-type record at the start of `b` as its packed form: the
// bytes up to the first zero among the first seven, the first in the top
// byte; nothing after the zero counts.
uint64_t packedNameAt(std::span<const uint8_t> b) {
  // The eight bytes of the field, the first in the top byte; the eighth is
  // never part of the name.
  uint64_t name = 0;
  std::memcpy(&name, b.data(), sizeof name);
  if constexpr (std::endian::native == std::endian::little) name = __builtin_bswap64(name);
  name &= ~uint64_t{0xFF};
  // A high bit in each byte of `name` that is zero (the low byte, past the
  // seven, is set so as not to count), without carries between bytes; the
  // first such byte from the top ends the name.
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t probe = name | 0xFF;
  const uint64_t zeros = ~(((probe & kLow7) + kLow7) | probe | kLow7);
  if (zeros != 0) {
    const int first = std::countl_zero(zeros) / 8;  // 0..6
    name &= first == 0 ? 0 : ~(~uint64_t{0} >> (8 * first));
  }
  return name;
}

// A record decoded into `r` in place: a table's walk over a file decodes
// every record, and filling the fields where they stand spares a copy.
void decodeInto(std::span<const uint8_t> b, PackedSubTraffic& r) {
  r.name = packedNameAt(b);
  r.dest = b[8];
  r.count = getU16(b, 9);
}
template <typename Record>
void decodeInto(std::span<const uint8_t> b, Record& r) {
  r = Record::decode(b);
}

}  // namespace

PackedSubTraffic PackedSubTraffic::decode(std::span<const uint8_t> b) {
  PackedSubTraffic r;
  decodeInto(b, r);
  return r;
}

void PackedSubTraffic::encode(std::span<uint8_t> b) const {
  // The packed name is zero after its text, as the padding of the field is.
  for (size_t i = 0; i < SubTrafficRecord::kNameMax + 1; ++i) b[i] = static_cast<uint8_t>(name >> (56 - 8 * i));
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

// Records are read and written a piece of this many at a time: a large
// table is never held as a file image besides its records.
constexpr size_t kRecordsPerPiece = 2048;

template <typename Record>
std::optional<std::vector<Record>> loadAll(platform::Platform& os, const std::string& path, bool* missing) {
  std::vector<Record> out;
  std::array<uint8_t, Record::kSize * kRecordsPerPiece> room;
  // Every piece but the last holds whole records; a trailing partial record
  // is left out.
  bool ok = readFileInPieces(
      os, path, room, [&](int64_t length) { out.reserve(static_cast<size_t>(length) / Record::kSize); },
      [&](std::span<const uint8_t> piece) {
        for (size_t at = 0; at + Record::kSize <= piece.size(); at += Record::kSize)
          out.push_back(Record::decode(piece.subspan(at)));
      },
      missing);
  if (!ok) return std::nullopt;
  return out;
}

// A table's file image as pieces for writeOwnTemporary.
template <typename Record>
ContentPieces piecesOf(std::span<const Record> records) {
  return [records, next = size_t{0}](std::span<uint8_t> room) mutable {
    size_t n = std::min(records.size() - next, room.size() / Record::kSize);
    for (size_t i = 0; i < n; ++i) records[next + i].encode(room.subspan(i * Record::kSize));
    next += n;
    return static_cast<int64_t>(n * Record::kSize);
  };
}

// The records of a table file in turn, each checked to come after the one
// before in key order.
template <typename Record>
class OrderedRecords {
 public:
  OrderedRecords(platform::Platform& os, const std::string& path, bool* missing) : in_(os, path, missing) {}
  bool opened() const { return in_.ok(); }
  // The next record into `r`: false at the end, or when the file is out of
  // order (inOrder false) or a read failed (failed true).
  bool next(Record& r) {
    if (at_ + Record::kSize > length_) {
      if (ended_) return false;
      int64_t got = in_.next(room_);
      if (got < 0) failed_ = true;
      if (got <= 0) {
        ended_ = true;
        return false;
      }
      // Every piece but the last fills the room with whole records; a
      // trailing partial record is left out.
      length_ = static_cast<size_t>(got);
      at_ = 0;
      if (length_ < Record::kSize) return false;
    }
    decodeInto(std::span<const uint8_t>(room_).subspan(at_), r);
    at_ += Record::kSize;
    if (any_ && tableKey(r) <= last_) {
      inOrder_ = false;
      return false;
    }
    any_ = true;
    last_ = tableKey(r);
    return true;
  }
  bool inOrder() const { return inOrder_; }
  bool failed() const { return failed_; }
  void close() { in_.close(); }

 private:
  PieceReader in_;
  std::array<uint8_t, Record::kSize * kRecordsPerPiece> room_;
  size_t at_ = 0, length_ = 0;
  bool ended_ = false, failed_ = false, inOrder_ = true, any_ = false;
  uint64_t last_ = 0;
};

template <typename Record>
std::optional<bool> fileInOrder(platform::Platform& os, const std::string& path, bool* missing) {
  OrderedRecords<Record> records(os, path, missing);
  if (!records.opened()) return std::nullopt;
  Record r;
  while (records.next(r)) {
  }
  if (records.failed()) return std::nullopt;
  return records.inOrder();
}

// A table file's records merged with `adds` (in key order, keys unique), as
// the pieces of the new file.
template <typename Record>
class MergedPieces {
 public:
  MergedPieces(OrderedRecords<Record>& file, std::span<const Record> adds) : file_(file), adds_(adds) {}
  int64_t operator()(std::span<uint8_t> room) {
    size_t n = 0;
    const size_t most = room.size() / Record::kSize;
    while (n < most) {
      if (!have_ && !ended_) {
        have_ = file_.next(current_);
        ended_ = !have_;
        if (file_.failed() || !file_.inOrder()) return -1;
      }
      const bool more = next_ < adds_.size();
      if (!have_ && !more) break;
      Record out;
      if (have_ && (!more || tableKey(current_) < tableKey(adds_[next_]))) {
        out = current_;
        have_ = false;
      } else if (have_ && tableKey(current_) == tableKey(adds_[next_])) {
        out = current_;
        addCounts(out, adds_[next_++]);
        have_ = false;
      } else {
        out = adds_[next_++];
      }
      out.encode(room.subspan(n * Record::kSize));
      ++n;
    }
    return static_cast<int64_t>(n * Record::kSize);
  }

 private:
  OrderedRecords<Record>& file_;
  std::span<const Record> adds_;
  size_t next_ = 0;
  Record current_;
  bool have_ = false, ended_ = false;
};

template <typename Record>
TableMerge stageMerged(platform::Platform& os, const std::string& path, std::span<const Record> adds) {
  bool missing = false;
  OrderedRecords<Record> file(os, path, &missing);
  if (!file.opened() && !missing) return TableMerge::Failed;
  if (!file.opened()) return writeOwnTemporary(os, path, piecesOf(adds)) ? TableMerge::Written : TableMerge::Failed;
  MergedPieces<Record> merged(file, adds);
  if (!writeOwnTemporary(os, path, [&merged](std::span<uint8_t> room) { return merged(room); }))
    return file.inOrder() ? TableMerge::Failed : TableMerge::NotInOrder;
  return TableMerge::Written;  // the day's file is let go here, before anything is renamed over it
}

}  // namespace

std::vector<SubTrafficRecord> decodeSubTraffic(std::span<const uint8_t> bytes) {
  return decodeAll<SubTrafficRecord>(bytes);
}
std::vector<SystemTrafficRecord> decodeSystemTraffic(std::span<const uint8_t> bytes) {
  return decodeAll<SystemTrafficRecord>(bytes);
}

void addSubTraffic(std::vector<SubTrafficRecord>& table, const SubTrafficRecord& add) {
  for (auto& r : table) {
    if (r.name == add.name) {
      addCounts(r, add);
      return;
    }
  }
  table.push_back(add);
}

namespace {

// Where each name stands in a table, keyed by shortTextKey: a power of two
// of slots, at most half full, probed in turn; one allocation for the whole
// merge instead of one per name. A key keeps the first position given, as
// the linear search finds the first record of a name.
class NamePositions {
 public:
  explicit NamePositions(size_t most) {
    size_t n = 16;
    while (n < 2 * most) n <<= 1;
    slots_.assign(n, Slot{});
  }
  // The position of `key`, or `position` entered for it when it has none:
  // (where it stands, whether it was entered now).
  std::pair<size_t, bool> emplace(uint64_t key, size_t position) {
    const size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 32) & mask;
    // A key's top byte is its length, at most 7: no key is the empty mark.
    while (slots_[at].key != kEmpty) {
      if (slots_[at].key == key) return {slots_[at].position, false};
      at = (at + 1) & mask;
    }
    slots_[at] = Slot{key, position};
    return {position, true};
  }
  void clear() { std::fill(slots_.begin(), slots_.end(), Slot{}); }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  struct Slot {
    uint64_t key = kEmpty;
    size_t position = 0;
  };
  std::vector<Slot> slots_;
};

}  // namespace

void addAllSubTraffic(std::vector<SubTrafficRecord>& table, std::span<const SubTrafficRecord> adds) {
  if (adds.empty()) return;
  // Where each name stands in the table. A name longer than a record holds
  // is never written by this program; a table holding one is folded by the
  // linear search, which the index cannot key.
  NamePositions at(table.size() + adds.size());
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
    addCounts(table[found], r);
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
    addCounts(table[static_cast<size_t>(slot)], r);
  }
}

bool writeOwnTemporary(platform::Platform& os, const std::string& path, const ContentPieces& pieces) {
  if (path.empty()) return false;
  std::string temp = temporaryName(path);
  // Exhausted memory half-way, the open included: the temporary file goes.
  TemporaryFileGuard cleanup(os, temp);
  fileio::Stream out = fileio::openOwnStream(os, temp, "w+b");
  if (!out) {
    cleanup.release();  // nothing was made
    return false;
  }
  std::array<uint8_t, 32 * 1024> room;
  bool ok = true;
  while (ok) {
    int64_t n = pieces(room);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = fileio::writeStream(room.data(), 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
  }
  ok = ok && out->flush() && out->file().sync();
  ok = fileio::closeStream(out) && ok;
  if (!ok) {
    cleanup.removeNow();
    return false;
  }
  cleanup.release();
  return true;
}

namespace {
// Bytes held whole, as pieces for writeOwnTemporary.
ContentPieces piecesOfBytes(std::span<const uint8_t> bytes) {
  return [bytes](std::span<uint8_t> room) mutable {
    size_t n = std::min(bytes.size(), room.size());
    std::copy_n(bytes.begin(), n, room.begin());
    bytes = bytes.subspan(n);
    return static_cast<int64_t>(n);
  };
}
}  // namespace

bool writeOwnTemporary(platform::Platform& os, const std::string& path, std::span<const uint8_t> bytes) {
  return writeOwnTemporary(os, path, piecesOfBytes(bytes));
}

bool putTemporaryInPlace(platform::Platform& os, const std::string& temp, const std::string& path) {
  TemporaryFileGuard cleanup(os, temp);
  if (os.rename(temp, path)) {
    cleanup.release();
    return true;
  }
  cleanup.removeNow();
  return false;
}

bool replaceOwnFile(platform::Platform& os, const std::string& path, const ContentPieces& pieces) {
  // The name is taken first: once the temporary file is written, nothing
  // but the rename and its clean-up may come before the file is in place.
  std::string temp = temporaryName(path);
  // Until the rename, the old file is untouched.
  return writeOwnTemporary(os, path, pieces) && putTemporaryInPlace(os, temp, path);
}

bool replaceOwnFile(platform::Platform& os, const std::string& path, std::span<const uint8_t> bytes) {
  return replaceOwnFile(os, path, piecesOfBytes(bytes));
}

std::optional<bool> tableFileInOrder(platform::Platform& os, const std::string& path, TableKind kind,
                                     bool* missing) {
  return kind == TableKind::SubType ? fileInOrder<PackedSubTraffic>(os, path, missing)
                                    : fileInOrder<SystemTrafficRecord>(os, path, missing);
}
TableMerge stageMergedTableFile(platform::Platform& os, const std::string& path,
                                std::span<const PackedSubTraffic> adds) {
  return stageMerged(os, path, adds);
}
TableMerge stageMergedTableFile(platform::Platform& os, const std::string& path,
                                std::span<const SystemTrafficRecord> adds) {
  return stageMerged(os, path, adds);
}
bool writeTableTemporary(platform::Platform& os, const std::string& path, std::span<const PackedSubTraffic> records) {
  return writeOwnTemporary(os, path, piecesOf(records));
}
bool writeTableTemporary(platform::Platform& os, const std::string& path, std::span<const SubTrafficRecord> records) {
  return writeOwnTemporary(os, path, piecesOf(records));
}
bool writeTableTemporary(platform::Platform& os, const std::string& path,
                         std::span<const SystemTrafficRecord> records) {
  return writeOwnTemporary(os, path, piecesOf(records));
}

std::optional<std::vector<SubTrafficRecord>> loadSubTrafficFile(platform::Platform& os,
                                                               const std::string& path, bool* missing) {
  return loadAll<SubTrafficRecord>(os, path, missing);
}

std::optional<std::vector<PackedSubTraffic>> loadPackedSubTrafficFile(platform::Platform& os,
                                                                     const std::string& path,
                                                                     bool* missing) {
  return loadAll<PackedSubTraffic>(os, path, missing);
}

std::optional<std::vector<SystemTrafficRecord>> loadSystemTrafficFile(platform::Platform& os,
                                                                     const std::string& path,
                                                                     bool* missing) {
  return loadAll<SystemTrafficRecord>(os, path, missing);
}

}  // namespace tarvelin
