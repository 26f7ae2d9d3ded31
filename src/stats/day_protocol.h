// The merge of one earlier day into its month, as the states its files pass
// through. A stop at any moment - a kill, a power loss, exhausted memory -
// leaves the day's counts in the month's table exactly once after the next
// roll-up. Each state below says what the files hold, and what the next
// roll-up makes of them when the run stops there; names for the day
// SUBD0314.DAT of March 1995 (the same for COND/CONM).
//
//   Unmerged      SUBD0314.DAT holds the day; SUBM0395.DAT does not have it.
//                 The day's report SUBD0314.LOG may be written already, from
//                 the same table, so writing it again gives the same text.
//                 Stop here: the next roll-up merges the day from the start.
//
//   MonthStaged   SUBM0395.DA$ holds the month's new table - every record of
//                 SUBM0395.DAT with the day's added - written whole and
//                 synced to the disk. SUBD0314.DAT and SUBM0395.DAT are as
//                 they were. Stop here: nothing says the day is merged, so
//                 the next roll-up deletes SUBM0395.DA$ as a leftover and
//                 merges the day again from its table: counted once.
//
//   DayMarked     SUBD0314.DAT is renamed to its marker SUBD0314.DA%. This
//                 one rename is the moment the day counts as merged: from it
//                 on, the day's counts are in SUBM0395.DA$ while that is
//                 there, and in SUBM0395.DAT once it is renamed over it.
//                 Stop here: the next roll-up, before anything else, renames
//                 SUBM0395.DA$ over SUBM0395.DAT if it is still there,
//                 rewrites SUBM0395.LOG and deletes the marker; the day is
//                 never merged again. While a marker of a kind stays, the
//                 leftover clean-up keeps that kind's monthly SUBM*.DA$ and
//                 no further day of the kind is merged, so nothing else
//                 writes the file the marker vouches for.
//
//   Settled       SUBM0395.DA$ is renamed over SUBM0395.DAT, SUBM0395.LOG is
//                 rewritten from it and the marker is deleted. A stop before
//                 the delete is DayMarked without a staged table: the next
//                 roll-up rewrites the report and deletes the marker.
//
// The steps: stageMonth (Unmerged -> MonthStaged), markDay (MonthStaged ->
// DayMarked), settleDay (DayMarked -> Settled), all in day_protocol.cc. A
// day that cannot take a step stays where it is - an unmerged day for a
// later run, with the staged table removed; a marked day with its marker.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "stats/file_names.h"

namespace tarvelin {

enum class DayState { Unmerged, MonthStaged, DayMarked, Settled };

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

// Takes an Unmerged day through every state to Settled. The month's report
// is rewritten also when the day is kept or empty, so that a report whose
// write was refused at an earlier day catches up.
DayResult mergeDay(platform::Platform& os, const DayFiles& day, Unwritten& unwritten);

// Takes a DayMarked day, found by its marker, to Settled. False when the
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
