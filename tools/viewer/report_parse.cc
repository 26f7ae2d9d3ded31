/*
 * Turns the meter's printed reports, and the table records behind them, into the same row and
 * totals types, so that callers can handle either source alike. Each parser first compares the
 * heading lines exactly and returns an unrecognised, empty result if they differ. After that a
 * damaged row costs only itself and is named in the faults. The system report is read in two
 * stages, rows up to the closing rule and then the labelled totals, which are handed out only when
 * all six are found and the posts agree.
 */
#include "viewer/report_parse.h"

#include <array>

#include "stats/reports.h"

namespace tarvelin::viewer {

namespace {

// The views point into `text`, which must outlive them. Empty lines within the text are kept, so
// that an index here still gives the right line number in a fault, while a final newline adds no
// empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// An unsigned decimal number of at most 20 digits that fits 64 bits.
std::optional<uint64_t> parseNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t next = value * 10 + static_cast<uint64_t>(c - '0');
    // Dividing back detects a wrap past 64 bits. For 18446744073709551616 the last step has value
    // 1844674407370955161 and next wraps to 0, so the two differ.
    if (next / 10 != value) return std::nullopt;
    value = next;
  }
  return value;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::string lineFault(size_t index, const std::string& what) {
  return "line " + std::to_string(index + 1) + ": " + what;
}

}  // namespace

ParsedSubTypeReport parseSubTypeReport(std::string_view text) {
  ParsedSubTypeReport report;
  std::vector<std::string_view> lines = splitLines(text);
  if (lines.size() < 2 || lines[0] != kSubTypeReportHeading[0] || lines[1] != kSubTypeReportHeading[1])
    return report;
  report.recognised = true;
  for (size_t i = 2; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // "%7s  %-5hu  %s": the name right-aligned in seven columns, two blanks,
    // the count left-aligned in five, two blanks, the dest text.
    if (line.size() < 10 || line.substr(7, 2) != "  ") {
      report.faults.push_back(lineFault(i, "not a sub-type line"));
      continue;
    }
    std::string_view name = line.substr(0, 7);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    std::string_view rest = line.substr(9);
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    std::optional<uint64_t> count = parseNumber(rest.substr(0, digits));
    // 65535 is the most the report's %hu can print for a 16-bit count.
    if (!count || *count > 65535) {
      report.faults.push_back(lineFault(i, "no post count"));
      continue;
    }
    rest.remove_prefix(digits);
    size_t blanks = 0;
    while (blanks < rest.size() && rest[blanks] == ' ') ++blanks;
    std::string_view dest = rest.substr(blanks);
    SubTypeRow row{std::string(name), *count, 0};
    // A short count is padded on its right, so at least two blanks follow: "42" has three of
    // padding and the two of the format.
    if (blanks < 2) {
      report.faults.push_back(lineFault(i, "no blanks after the post count"));
      continue;
    }
    // An empty text is accepted as well and leaves dest at 0.
    if (dest == "Local") {
      row.dest = kDestLocal;
    } else if (dest == "Thru") {
      row.dest = kDestThru;
    } else if (dest == "Both") {
      row.dest = kDestBoth;
    } else if (!dest.empty()) {
      report.faults.push_back(lineFault(i, "no destination text"));
      continue;
    }
    report.rows.push_back(std::move(row));
  }
  return report;
}

ParsedSystemReport parseSystemReport(std::string_view text) {
  ParsedSystemReport report;
  std::vector<std::string_view> lines = splitLines(text);
  if (lines.size() < 3 || lines[0] != kSystemReportHeading[0] || lines[1] != kSystemReportHeading[1] ||
      lines[2] != kSystemReportHeading[2])
    return report;
  report.recognised = true;
  size_t i = 3;
  bool closed = false;
  for (; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.starts_with("------")) {
      closed = true;
      ++i;
      break;
    }
    std::vector<std::string_view> w = words(line);
    // In order: system, local posts and kilobytes, through posts and kilobytes, total posts and
    // kilobytes.
    std::array<uint64_t, 7> v{};
    bool ok = w.size() == 7;
    for (size_t k = 0; ok && k < 7; ++k) {
      std::optional<uint64_t> n = parseNumber(w[k]);
      ok = n.has_value();
      if (ok) v[k] = *n;
    }
    if (!ok || v[0] > 65535) {
      report.faults.push_back(lineFault(i, "not a system line"));
      continue;
    }
    // The total columns follow from the others: posts add up exactly, and
    // the rounded-up kilobytes of the sum lie within one of the two added.
    uint64_t kb = v[2] + v[4];
    // With 2 and 2 kilobytes printed, a total of 3 or 4 passes and 2 or 5 is refused. The 1 is
    // added to the total because kb - 1 would wrap when kb is 0.
    if (v[5] != v[1] + v[3] || v[6] > kb || v[6] + 1 < kb) {
      report.faults.push_back(lineFault(i, "its totals do not add up"));
      continue;
    }
    SystemRow row;
    row.system = static_cast<uint16_t>(v[0]);
    row.localPosts = v[1];
    row.localKBytes = v[2];
    row.thruPosts = v[3];
    row.thruKBytes = v[4];
    row.totalKBytes = v[6];
    // Without this, SystemTotals::add would convert the kilobytes from bytes that are zero here
    // and lose the printed ones.
    row.bytesKnown = false;
    report.rows.push_back(row);
  }
  if (!closed) {
    report.faults.push_back("the closing rule and the totals are missing");
    return report;
  }
  // Filled in the order of kSystemTotalsLabels; the checks and assignments below depend on that
  // order.
  std::array<std::optional<uint64_t>, 6> found{};
  for (; i < lines.size(); ++i) {
    for (size_t k = 0; k < found.size(); ++k) {
      std::string_view label = kSystemTotalsLabels[k];
      if (lines[i].starts_with(label)) found[k] = parseNumber(lines[i].substr(label.size()));
    }
  }
  for (const auto& f : found) {
    if (!f) {
      report.faults.push_back("the totals block is incomplete");
      return report;
    }
  }
  if (*found[4] != *found[0] + *found[2]) {
    report.faults.push_back("the total posts of the totals block do not add up");
    return report;
  }
  SystemTotals totals;
  totals.localPosts = *found[0];
  totals.localKBytes = *found[1];
  totals.thruPosts = *found[2];
  totals.thruKBytes = *found[3];
  totals.totalKBytes = *found[5];
  totals.bytesKnown = false;
  report.totals = totals;
  return report;
}

std::vector<SubTypeRow> subTypeRows(std::span<const SubTrafficRecord> records) {
  std::vector<SubTypeRow> rows;
  rows.reserve(records.size());
  for (const auto& r : records) {
    // A dest outside 1 to 3 becomes 0, the value the parser gives an empty destination text.
    rows.push_back({std::string(r.name.text()), r.count, r.dest >= 1 && r.dest <= 3 ? r.dest : uint8_t{0}});
  }
  return rows;
}

std::vector<SystemRow> systemRows(std::span<const SystemTrafficRecord> records) {
  std::vector<SystemRow> rows;
  rows.reserve(records.size());
  for (const auto& r : records) {
    SystemRow row;
    static_cast<SystemTotals&>(row) = recordFigures(r);
    row.system = r.system;
    rows.push_back(row);
  }
  return rows;
}

SystemTotals systemTotals(std::span<const SystemTrafficRecord> records) {
  SystemTotals t;
  for (const auto& r : records) t.add(recordFigures(r));
  return t;
}

// One row without bytes switches the sum to adding kilobytes; what was summed before it already
// has its kilobytes converted, so nothing is lost.
SystemTotals sumRows(std::span<const SystemRow> rows) {
  SystemTotals t;
  for (const auto& r : rows) t.add(r);
  return t;
}

}  // namespace tarvelin::viewer
