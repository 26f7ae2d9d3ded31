// The plain-text reports of the traffic tables: beside every table file, the
// same name with .LOG for .DAT. One layout serves the daily and the monthly
// sub-type tables, one the system tables. Reports are built from the table
// files, their lines end in CR LF and are written in binary exactly as
// formatted. They are written only by the roll-up at the start of a run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "run/network_view.h"
#include "platform/platform.h"
#include "stats/rollup.h"
#include "stats/traffic_records.h"

namespace tarvelin {

// What became of a daily table handed to a daily report.
enum class DailyReportResult {
  Done,     // report written and the counts merged into the month's table
  Empty,    // the file holds no whole record: nothing to report or merge
  Failed,   // the file, the report or the merge failed: the day must be kept
  Staged,   // report written and the month's new table, the counts merged in,
            // written whole to the month's temporary file (MonthWrite::Stage)
};

// The report texts of a table, records in the order given.
std::string subTypeReportText(std::span<const SubTrafficRecord> records);
std::string systemReportText(std::span<const SystemTrafficRecord> records);

// "Local", "Thru", "Both", or an empty text for any other dest.
std::string_view destText(uint8_t dest);

// A byte count in whole kilobytes, rounded up: 0 gives 0, 1 and 1024 give 1,
// 1025 gives 2. Worked out in 64 bits, so the largest 32-bit counts (and the
// report's sums of them) round up instead of wrapping to 0.
uint64_t toKBytes(uint64_t bytes);

// Report the daily table file `fullName` and merge its records into the
// month's table (mergeMonthlySubTypes / mergeMonthlySystems, rollup.h), or
// with MonthWrite::Stage into the month's temporary file; `today` is the
// date the roll-up runs on.
DailyReportResult writeDailySubTypeReport(platform::Platform& os, const NetworkView& network,
                                          const std::string& fullName,
                                          const platform::DateTime& today,
                                          MonthWrite how = MonthWrite::Replace);
DailyReportResult writeDailySystemReport(platform::Platform& os, const NetworkView& network,
                                         const std::string& fullName,
                                         const platform::DateTime& today,
                                         MonthWrite how = MonthWrite::Replace);

// Rewrite the report of the monthly table that the daily table `bareName`
// (SUBD0305.DAT) belongs to. True when a report was written.
bool writeMonthlySubTypeReport(platform::Platform& os, const NetworkView& network,
                               const std::string& bareName, const platform::DateTime& today);
bool writeMonthlySystemReport(platform::Platform& os, const NetworkView& network,
                              const std::string& bareName, const platform::DateTime& today);

}  // namespace tarvelin
