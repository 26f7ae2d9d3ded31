// Reading the plain-text .LOG reports back into figures. The reports are the
// only record of days and months whose tables the roll-up has deleted, so
// the traffic page takes its history from them; a report carries posts and
// whole kilobytes, not bytes, and the page works in those units throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stats/traffic_records.h"

namespace tarvelin::viewer {

struct SubTypeRow {
  std::string name;
  uint64_t msgs = 0;
  uint8_t dest = 0;  // 1 local, 2 through, 3 both, 0 none shown
  bool operator==(const SubTypeRow&) const = default;
};

struct SystemRow {
  uint16_t system = 0;
  uint64_t localPosts = 0;
  uint64_t localKBytes = 0;
  uint64_t thruPosts = 0;
  uint64_t thruKBytes = 0;
  bool operator==(const SystemRow&) const = default;
};

// The figures of a system report's totals block (or of a table's records).
struct SystemTotals {
  uint64_t localPosts = 0;
  uint64_t localKBytes = 0;
  uint64_t thruPosts = 0;
  uint64_t thruKBytes = 0;
  bool operator==(const SystemTotals&) const = default;
};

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
// The totals summed from rows, for a report whose totals block is lost.
SystemTotals sumRows(std::span<const SystemRow> rows);

}  // namespace tarvelin::viewer
