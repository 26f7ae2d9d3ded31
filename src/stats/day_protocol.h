// The merge of earlier days into their month, as the states their files
// pass through. A stop at any moment - a kill, a power loss, exhausted
// memory - leaves each day's counts in the month's table exactly once after
// the next roll-up. The days of one month and kind that a roll-up finds go
// in together, as a batch, in day order; each state below says what the
// files hold, and what the next roll-up makes of them when the run stops
// there. Names for the days SUBD0313.DAT and SUBD0314.DAT of March 1995
// (the same for COND/CONM); a batch of one day is the same.
//
//   Unmerged      SUBD0313.DAT and SUBD0314.DAT hold the days; SUBM0395.DAT
//                 has neither. A day's report SUBD0313.LOG may be written
//                 already, from the same table, so writing it again gives
//                 the same text. Stop here: the next roll-up merges the days
//                 from the start.
//
//   MonthStaged   SUBM0395.DA$ holds the month's new table - every record of
//                 SUBM0395.DAT with each day's added, in day order - written
//                 whole and synced to the disk; then each day's report is
//                 written (a day whose report this run's retention would
//                 delete gets none; a day whose report is refused leaves the
//                 batch, and the month is staged again without it). The
//                 days' tables and SUBM0395.DAT are as they were. Stop here:
//                 no marker vouches for the staged table, so the next
//                 roll-up deletes it as a leftover and merges the days
//                 again: counted once.
//
//   DaysMarked    Each day's table is renamed to its marker, SUBD0313.DA%
//                 then SUBD0314.DA%; the marker holds the day's records as
//                 its table did. SUBM0395.DAT is still as it was. Stop here,
//                 with some or all of the batch marked: the next roll-up,
//                 before anything else, merges SUBM0395.DAT with the marked
//                 days again, in memory. When SUBM0395.DA$ is exactly that,
//                 every day it holds is marked: it goes on to MonthNamed.
//                 (A day left unmarked that changed no byte of the month -
//                 counts that wrap to what they were - is merged again later
//                 to the same bytes.) Otherwise a day of the batch was not
//                 marked yet, and the batch is taken back: each marker
//                 renamed back to its table (Unmerged), SUBM0395.DA$
//                 deleted. Taking back is always safe here, as SUBM0395.DAT
//                 has none of the days and each marker is its day's table.
//                 (A batch of one day, once marked, always matches and goes
//                 forward.) While a marker of a kind stays (a rename
//                 refused), the leftover clean-up keeps that kind's monthly
//                 SUBM*.DA$ and no further day of the kind is merged, so
//                 nothing else writes the files the markers stand with.
//
//   MonthNamed    SUBM0395.DA$ is renamed over SUBM0395.DAT: this one rename
//                 is the moment every day of the batch counts as merged.
//                 Stop here: the next roll-up finds markers without a staged
//                 table, rewrites SUBM0395.LOG from SUBM0395.DAT and deletes
//                 the markers; the days are never merged again.
//
//   Settled       SUBM0395.LOG is written from the month's table in memory
//                 and the markers are deleted. A stop before the last delete
//                 is MonthNamed.
//
// A day of a closed month (its table gone, its report kept) goes alone
// through the same states, its month's staged report SUBM0395.LO$ standing
// for the staged table; its marker always goes forward, as the report is
// staged for that one day. The steps are in day_protocol.cc: mergeMonth
// takes a batch from Unmerged to Settled, settleMarkedDays recovers the
// markers of one month. A batch that cannot take a step is taken back to
// Unmerged, its staged table removed; a marker that cannot be renamed back
// or deleted stays, for the next roll-up.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "stats/file_names.h"

namespace tarvelin {

enum class DayState { Unmerged, MonthStaged, DaysMarked, MonthNamed, Settled };

// The files of one day's merge, full names in the network directory.
struct DayFiles {
  TableKind kind = TableKind::SubType;
  std::string daily;        // SUBD0314.DAT, spelled as the directory has it
  std::string dailyReport;  // SUBD0314.LOG
  std::string marker;       // SUBD0314.DA%
  std::string monthly;      // SUBM0395.DAT, the month the day belongs to on `today`
  std::string staged;       // SUBM0395.DA$
  int year = 0, month = 0, dayOfMonth = 0;  // the day's date
};

// Where the steps note each report or table that could not be written (its
// path, once), for the run to tell the sysop.
using Unwritten = std::vector<std::string>;

// The files of the day whose daily table or marker a scan of `directory`
// found as `bareName`; none for a name that is neither.
// The day's month is the one of its year by yearOfDailyFile, from the
// table's (or marker's) last-write date `fileDate` when given.
std::optional<DayFiles> dayFilesOf(const std::string& directory, const std::string& bareName,
                                   const platform::DateTime& today,
                                   const std::optional<platform::DateTime>& fileDate = std::nullopt);

// What became of a day handed to mergeDay.
enum class DayResult {
  Settled,  // counted into its month, its table gone, both reports written
  Empty,    // no whole record: deleted without a report
  Kept,     // not merged (unreadable, a report or the month not writable):
            // the day's table stays, Unmerged, for a later run
  Marked,   // merged, but the marker could not be settled: it stays, and no
            // further day of the kind may be merged in this run
};

// mergeMonth of one day.
DayResult mergeDay(platform::Platform& os, const DayFiles& day, Unwritten& unwritten);

// Takes the Unmerged days of one month and kind, in day order, through
// every state to Settled; the result of each day, in the same order. The
// month's report is rewritten also when every day is kept or empty, so that
// a report whose write was refused at an earlier run catches up.
// `outlives`, when given, says whether a day's report written on the date
// given (the staged table's) outlives the run's retention: a day whose
// report does not gets none, and an earlier one of it goes.
using ReportOutlives = std::function<bool(const DayFiles&, const platform::DateTime& written)>;
std::vector<DayResult> mergeMonth(platform::Platform& os, std::span<const DayFiles> days,
                                  const ReportOutlives& outlives, Unwritten& unwritten);

// Settles the markers of one month and kind, in day order, that a stopped
// roll-up left (DaysMarked or MonthNamed): forward, or the batch taken back
// to Unmerged. False when a marker stays.
bool settleMarkedDays(platform::Platform& os, std::span<const DayFiles> marked, Unwritten& unwritten);

// Takes a marked day, found by its marker, to Settled. False when the
// marker stays (a rename or the delete refused), and with it the staged
// table if that was not renamed.
bool settleDay(platform::Platform& os, const DayFiles& day, Unwritten& unwritten);

// Writes the report of the table file `tableName` (reportName beside it).
// A file that cannot be read, or holds no whole record, gives no report and
// leaves an earlier one as it was. True when a report was written.
// A report that could not be written is noted in `unwritten`.
bool writeTableReport(platform::Platform& os, TableKind kind, const std::string& tableName, Unwritten& unwritten);

// Whether the report beside the month's table `tableName` is the table's
// own, writing it when it is not (a write refused at the month's last
// roll-up): true when it is, or when the table holds nothing to report.
// Until then the month's table must stay, or the month's last days would
// be in neither. A report that cannot be written is noted in `unwritten`.
bool monthReportWritten(platform::Platform& os, TableKind kind, const std::string& tableName, Unwritten& unwritten);

}  // namespace tarvelin
