// Reading the plain-text .LOG reports back into figures. The reports are the
// only record of days and months whose tables the roll-up has deleted, so
// the viewer takes its history from them; a report carries posts and whole
// kilobytes, not bytes (SystemTotals says how the two are summed).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stats/reports.h"
#include "stats/traffic_records.h"

namespace tarvelin::viewer {

struct SubTypeRow {
  std::string name;
  uint64_t msgs = 0;
  uint8_t dest = 0;  // 1 local, 2 through, 3 both, 0 none shown
  bool operator==(const SubTypeRow&) const = default;
};

// The figures of a system, of a report's totals block or of a sum of them.
// Kilobytes follow the meter's one rule (toKBytes, stats/reports.h): they are
// the summed bytes converted, never rounded figures added up. Where every
// figure came from a table the bytes are known and every sum is converted
// from them; a report carries kilobytes only, so a sum that takes one in
// adds the kilobytes the meter printed (the total ones included, which the
// meter converted from the local and through bytes together).
struct SystemTotals {
  uint64_t localPosts = 0;
  uint64_t localKBytes = 0;
  uint64_t thruPosts = 0;
  uint64_t thruKBytes = 0;
  uint64_t totalKBytes = 0;
  bool bytesKnown = true;  // a zero sum knows its bytes
  uint64_t localBytes = 0;
  uint64_t thruBytes = 0;

  uint64_t totalPosts() const { return localPosts + thruPosts; }
  // The shown figures: posts and kilobytes.
  bool operator==(const SystemTotals& o) const {
    return localPosts == o.localPosts && localKBytes == o.localKBytes && thruPosts == o.thruPosts &&
           thruKBytes == o.thruKBytes && totalKBytes == o.totalKBytes;
  }
  // Adds `o` by the rule above.
  void add(const SystemTotals& o) {
    localPosts += o.localPosts;
    thruPosts += o.thruPosts;
    if (bytesKnown && o.bytesKnown) {
      localBytes += o.localBytes;
      thruBytes += o.thruBytes;
      kBytesFromBytes();
      return;
    }
    bytesKnown = false;
    localKBytes += o.localKBytes;
    thruKBytes += o.thruKBytes;
    totalKBytes += o.totalKBytes;
  }
  // Adds a table record to figures whose bytes are known: what
  // add(recordFigures(r)) does, without the record's figures built first.
  void addRecord(const SystemTrafficRecord& r) {
    addRecordBytes(r);
    kBytesFromBytes();
  }
  // The same with the kilobytes left behind the bytes, for a sum of many
  // records (every record of every table the page reads): kBytesFromBytes
  // brings them up to date before they are read or added to.
  void addRecordBytes(const SystemTrafficRecord& r) {
    localPosts += r.localPosts;
    thruPosts += r.thruPosts;
    localBytes += r.localBytes;
    thruBytes += r.thruBytes;
  }
  // Of figures whose bytes are known: the kilobytes of the bytes summed.
  void kBytesFromBytes() {
    localKBytes = toKBytes(localBytes);
    thruKBytes = toKBytes(thruBytes);
    totalKBytes = toKBytes(localBytes + thruBytes);
  }
};

// One system's figures.
struct SystemRow : SystemTotals {
  uint16_t system = 0;
  bool operator==(const SystemRow& o) const {
    return system == o.system && static_cast<const SystemTotals&>(*this) == o;
  }
};

// The figures of one table record, kilobytes converted from its bytes.
inline SystemTotals recordFigures(const SystemTrafficRecord& r) {
  SystemTotals t;
  t.add(SystemTotals{r.localPosts, 0, r.thruPosts, 0, 0, true, r.localBytes, r.thruBytes});
  return t;
}

struct ParsedSubTypeReport {
  bool recognised = false;  // the two heading lines are there
  std::vector<SubTypeRow> rows;
  std::vector<std::string> faults;  // "line 7: ...", one per line left out
};

struct ParsedSystemReport {
  bool recognised = false;  // the three heading lines are there
  std::vector<SystemRow> rows;
  std::optional<SystemTotals> totals;  // none when the totals block is missing or damaged
  std::vector<std::string> faults;
};

ParsedSubTypeReport parseSubTypeReport(std::string_view text);
ParsedSystemReport parseSystemReport(std::string_view text);

// The same figures from table records.
std::vector<SubTypeRow> subTypeRows(std::span<const SubTrafficRecord> records);
std::vector<SystemRow> systemRows(std::span<const SystemTrafficRecord> records);
// The totals as the report prints them: kilobytes of the summed bytes.
SystemTotals systemTotals(std::span<const SystemTrafficRecord> records);
// The totals summed from rows, for a report whose totals block is lost (by
// SystemTotals::add).
SystemTotals sumRows(std::span<const SystemRow> rows);

}  // namespace tarvelin::viewer
