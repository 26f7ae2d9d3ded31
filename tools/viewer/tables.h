// The statistics tables as the viewer reads them: which table a file is (from
// its name), its records, and what is wrong with it, if anything.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "stats/file_names.h"
#include "stats/traffic_records.h"
#include "viewer/exit_codes.h"

namespace tarvelin::viewer {

// Which table a file is comes from its name (TableName, tableNameKind:
// stats/file_names.h): the first four letters, without regard to case.

// No table file is anywhere near this long: a sub-type table holds at most a
// few thousand 11-byte records, a system table at most 65536 18-byte ones.
inline constexpr uint64_t kTableFileLimit = 8u << 20;

struct Table {
  std::string path;
  TableName name{};
  uint64_t fileLength = 0;
  std::vector<SubTrafficRecord> subTypes;   // kind SubType
  std::vector<SystemTrafficRecord> systems;  // kind System
  size_t records() const { return name.kind == TableKind::SubType ? subTypes.size() : systems.size(); }
  // Bytes after the last whole record (ignored, as the meter ignores them).
  size_t trailingBytes() const;
};

// Decodes a table image. Damage is added to `problems` with the file's path:
// a trailing partial record, no whole record at all, a key that occurs more
// than once (the meter keeps keys unique).
Table decodeTable(const std::string& path, TableName name, const std::vector<uint8_t>& bytes,
                  Problems& problems);

// Reads and decodes a table file; none when it cannot be read (the reason is
// in `problems`).
std::optional<Table> loadTable(platform::Platform& os, const std::string& path, TableName name,
                               Problems& problems);

// What decodeTable adds to `problems` for a table image, told from the
// bytes as they lie: only a table with a repeated key has its keys decoded,
// to name them. True when the keys ascend, as in every table the meter
// writes: each key is there once and can be searched for by halving.
bool checkTableImage(const std::string& path, TableName name, std::span<const uint8_t> bytes,
                     Problems& problems);

// A table file read whole and checked as loadTable checks it, its records
// left undecoded in the image for a caller that only sums them.
struct TableImage {
  TableName name{};
  std::vector<uint8_t> bytes;
  bool ascending = true;  // the keys ascend (checkTableImage)
  size_t records() const {
    return bytes.size() / (name.kind == TableKind::SubType ? SubTrafficRecord::kSize : SystemTrafficRecord::kSize);
  }
};
// `missing`, when given, is set when no file of that name is there; the
// reason then goes to `missing` alone, not to `problems`. The image is read
// into `storage`'s memory (a reader of many tables hands back the images it
// is done with).
std::optional<TableImage> loadTableImage(platform::Platform& os, const std::string& path, TableName name,
                                         Problems& problems, bool* missing = nullptr,
                                         std::vector<uint8_t> storage = {});

// The three renderings of `show`. The report text is the .LOG text the meter
// writes for the table, byte for byte.
std::string tableReportText(const Table& table);
std::string tableCsv(const Table& table);
// The CSV header of a kind (no line break), and the rows of a table, each
// begun with `lead` (the fields that come before the table's own).
std::string tableCsvHeader(TableKind kind);
std::string tableCsvRows(const Table& table, const std::string& lead);
// The version of every JSON document of the viewer; it grows when a field
// changes meaning or goes away, and with a release that adds many: 2 added
// the host's names, the summaries and what the post counts count.
inline constexpr int kJsonSchemaVersion = 2;
// One JSON object (no trailing line break); `network` is the name of the
// network the table belongs to, `period` its day or month (YYYY-MM-DD,
// YYYY-MM), empty when its name does not say.
std::string tableJson(const Table& table, const std::string& network, const std::string& period);

}  // namespace tarvelin::viewer
