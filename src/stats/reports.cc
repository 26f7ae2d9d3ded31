#include "stats/reports.h"

#include "common/format.h"
#include "stats/file_names.h"
#include "stats/rollup.h"

namespace tarvelin {

namespace {

bool writeText(platform::Platform& os, const std::string& path, const std::string& text) {
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return replaceOwnFile(os, path, bytes);
}

// Writes the report of one table file. A file that cannot be read, or holds
// no whole record, gives no report and leaves an earlier report as it was.
template <typename Record, typename Load, typename Text>
std::optional<std::vector<Record>> reportTable(platform::Platform& os, const std::string& tableName,
                                               bool& empty, Load load, Text text) {
  empty = false;
  std::optional<std::vector<Record>> records = load(os, tableName);
  if (!records) return std::nullopt;
  if (records->empty()) {
    empty = true;
    return std::nullopt;
  }
  if (!writeText(os, reportName(tableName), text(*records))) return std::nullopt;
  return records;
}

}  // namespace

std::string_view destText(uint8_t dest) {
  switch (dest) {
    case kDestLocal: return "Local";
    case kDestThru: return "Thru";
    case kDestBoth: return "Both";
    default: return "";
  }
}

uint64_t toKBytes(uint64_t bytes) { return (bytes + 1023) / 1024; }

std::string subTypeReportText(std::span<const SubTrafficRecord> records) {
  std::string out = "SubType  Msgs   Dest\r\n"
                    "-------  -----  -----\r\n";
  for (const auto& r : records) {
    out += format("%7s  %-5hu  %s\r\n", r.name.c_str(), r.count, std::string(destText(r.dest)).c_str());
  }
  return out;
}

std::string systemReportText(std::span<const SystemTrafficRecord> records) {
  std::string out = "        Local   Local   Thru    Thru    Total   Total\r\n"
                    "System  Posts   KBytes  Posts   KBytes  Posts   KBytes\r\n"
                    "------  ------  ------  ------  ------  ------  ------\r\n";
  // The sums are kept in 64 bits: a month's totals may pass 4 GiB.
  uint64_t localPosts = 0, localBytes = 0, thruPosts = 0, thruBytes = 0;
  for (const auto& r : records) {
    uint64_t posts = uint64_t{r.localPosts} + r.thruPosts;
    uint64_t bytes = uint64_t{r.localBytes} + r.thruBytes;
    out += format("%-6hu  %-6lu  %-6lu  %-6lu  %-6lu  %-6lu  %-lu\r\n", r.system,
                  static_cast<unsigned long>(r.localPosts),
                  static_cast<unsigned long>(toKBytes(r.localBytes)),
                  static_cast<unsigned long>(r.thruPosts),
                  static_cast<unsigned long>(toKBytes(r.thruBytes)),
                  static_cast<unsigned long>(posts), static_cast<unsigned long>(toKBytes(bytes)));
    localPosts += r.localPosts;
    localBytes += r.localBytes;
    thruPosts += r.thruPosts;
    thruBytes += r.thruBytes;
  }
  out += "------  -----  ------  -----  ------  -----  ------\r\n\r\n";
  out += "Totals\r\n------\r\n";
  out += format("Local Posts : %lu\r\n", static_cast<unsigned long>(localPosts));
  out += format("Local KBytes: %lu\r\n", static_cast<unsigned long>(toKBytes(localBytes)));
  out += format("Thru Posts  : %lu\r\n", static_cast<unsigned long>(thruPosts));
  out += format("Thru KBytes : %lu\r\n", static_cast<unsigned long>(toKBytes(thruBytes)));
  out += format("Total Posts : %lu\r\n", static_cast<unsigned long>(localPosts + thruPosts));
  out += format("Total KBytes: %lu\r\n", static_cast<unsigned long>(toKBytes(localBytes + thruBytes)));
  return out;
}

DailyReportResult writeDailySubTypeReport(platform::Platform& os, const NetworkView& network,
                                          const std::string& fullName,
                                          const platform::DateTime& today, MonthWrite how) {
  bool empty = false;
  auto records = reportTable<SubTrafficRecord>(os, fullName, empty, loadSubTrafficFile,
                                               [](const auto& r) { return subTypeReportText(r); });
  if (empty) return DailyReportResult::Empty;
  if (!records) return DailyReportResult::Failed;
  if (!mergeMonthlySubTypes(os, network, fullName, *records, today, how))
    return DailyReportResult::Failed;
  return how == MonthWrite::Stage ? DailyReportResult::Staged : DailyReportResult::Done;
}

DailyReportResult writeDailySystemReport(platform::Platform& os, const NetworkView& network,
                                         const std::string& fullName,
                                         const platform::DateTime& today, MonthWrite how) {
  bool empty = false;
  auto records = reportTable<SystemTrafficRecord>(os, fullName, empty, loadSystemTrafficFile,
                                                  [](const auto& r) { return systemReportText(r); });
  if (empty) return DailyReportResult::Empty;
  if (!records) return DailyReportResult::Failed;
  if (!mergeMonthlySystems(os, network, fullName, *records, today, how))
    return DailyReportResult::Failed;
  return how == MonthWrite::Stage ? DailyReportResult::Staged : DailyReportResult::Done;
}

bool writeMonthlySubTypeReport(platform::Platform& os, const NetworkView& network,
                               const std::string& bareName, const platform::DateTime& today) {
  bool empty = false;
  std::optional<StatsFileName> day = parseStatsFileName(bareName);
  if (!day) return false;
  return reportTable<SubTrafficRecord>(os, monthlyTableNameOfDay(network.directory, *day, today),
                                       empty, loadSubTrafficFile,
                                       [](const auto& r) { return subTypeReportText(r); })
      .has_value();
}

bool writeMonthlySystemReport(platform::Platform& os, const NetworkView& network,
                              const std::string& bareName, const platform::DateTime& today) {
  bool empty = false;
  std::optional<StatsFileName> day = parseStatsFileName(bareName);
  if (!day) return false;
  return reportTable<SystemTrafficRecord>(os, monthlyTableNameOfDay(network.directory, *day, today),
                                          empty, loadSystemTrafficFile,
                                          [](const auto& r) { return systemReportText(r); })
      .has_value();
}

}  // namespace tarvelin
