#include "stats/day_protocol.h"

#include <algorithm>

#include <span>
#include <vector>

#include "fileio/whole_file.h"
#include "fileio/shared_file.h"
#include "stats/table.h"
#include "stats/traffic_records.h"

namespace tarvelin {

namespace {

bool writeText(platform::Platform& os, const std::string& path, const std::string& text) {
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return replaceOwnFile(os, path, bytes);
}

// Notes `path` as not written; once, however often its write is refused in
// the run.
void noteUnwritten(Unwritten& unwritten, const std::string& path) {
  if (std::find(unwritten.begin(), unwritten.end(), path) == unwritten.end()) unwritten.push_back(path);
}

template <typename Kind>
bool writeReport(platform::Platform& os, const std::string& tableName, Unwritten& unwritten) {
  std::optional<Table<Kind>> table = Table<Kind>::load(os, tableName);
  if (!table || table->empty()) return false;
  std::string report = reportName(tableName);
  if (writeText(os, report, table->report())) return true;
  noteUnwritten(unwritten, report);
  return false;
}

// `fresh` after the report text on disk at `path`, unless that already ends
// with it (a stop after the write and before the day's table went leaves
// exactly that); none when the report cannot be read.
std::optional<std::string> addedReport(platform::Platform& os, const std::string& path,
                                       const std::string& fresh) {
  std::optional<std::vector<uint8_t>> onDisk = readWholeFile(os, path);
  if (!onDisk) return std::nullopt;
  std::string old(onDisk->begin(), onDisk->end());
  if (old.size() >= fresh.size() && old.compare(old.size() - fresh.size(), fresh.size(), fresh) == 0) return old;
  return old + fresh;
}

// The text of a day's report. A day rolled up a second time - the clock
// stepped back into it after its roll-up, and runs counted into it again -
// finds its first report on disk: written on or after the day (its file
// date is not before the day, and less than a year after it). That report
// is kept and this table's added after it, so every post of the day stays
// in the report once. A report that already ends with this table's text was
// written from this very table by a roll-up that stopped before the mark;
// it stands as it is. None when a report on disk cannot be read.
std::optional<std::string> dayReportText(platform::Platform& os, const DayFiles& day, std::string fresh) {
  std::optional<platform::DateTime> when = os.lastWriteTime(day.dailyReport);
  if (!when || day.year == 0) return fresh;
  const platform::DateTime dayDate{day.year, day.month, day.dayOfMonth};
  // Not before the day, and not a year after it.
  if (isDayAfterDate(dayDate, *when) || !isTrustedFileDate(*when, dayDate)) return fresh;
  return addedReport(os, day.dailyReport, fresh);
}

// Whether the day's month is closed: its table is gone (deleted at the end of
// the month, once its report was written) and its report is there, kept for
// good. Only a node whose clock lags across the month's end, or a clock
// that stepped back into the month, brings a day of it after that. The
// report's date plays no part: a file server or a node's clock may date it
// inside the month, and a table built anew from the late day alone would
// replace the report of every day before it.
bool monthClosed(platform::Platform& os, const DayFiles& day) {
  if (day.year == 0 || fileio::fileExists(os, day.monthly)) return false;
  return fileio::fileExists(os, reportName(day.monthly));
}

// Unmerged -> MonthStaged: the day's report is written, then the month's new
// table - every record of the month's table, when there is one, with the
// day's added, sorted - into the staged file, through to the disk: Done;
// Nothing for a day without a whole record. On Failed the month's table is
// as it was and nothing is staged; an unreadable month's table is left as it
// is, and the day waits.
// A stop during the step: the report is written beside its name and
// renamed, so it is the old one or the new one; a half-written staged file
// is a leftover that nothing vouches for. The day is still Unmerged.
template <typename Kind>
FileResult stageMonth(platform::Platform& os, const DayFiles& day, Unwritten& unwritten) {
  std::optional<Table<Kind>> records = Table<Kind>::load(os, day.daily);
  if (!records) return FileResult::Failed;
  if (records->empty()) return FileResult::Nothing;
  std::optional<std::string> report = dayReportText(os, day, records->report());
  if (!report || !writeText(os, day.dailyReport, *report)) {
    noteUnwritten(unwritten, day.dailyReport);
    return FileResult::Failed;
  }
  // The day's records summed and sorted (a day's table in the meter's order
  // is so already), merged in one pass with a month's table in the meter's
  // order; a month's table in any other order is loaded, and the day's
  // records summed into its own.
  Table<Kind> added;
  if (records->inOrder()) {
    added = std::move(*records);
  } else {
    added.add(records->records());
    added.sort();
  }
  FileResult staged = added.stageMerged(os, day.monthly);
  if (staged == FileResult::NotInOrder) {
    std::optional<Table<Kind>> existing = Table<Kind>::load(os, day.monthly);
    if (!existing) return FileResult::Failed;
    Table<Kind> month;
    month.reserve(existing->size() + added.size());
    month.add(existing->records());
    month.add(added.records());
    month.sort();
    staged = month.stage(os, day.monthly) ? FileResult::Done : FileResult::Failed;
  }
  if (staged == FileResult::Done) return FileResult::Done;
  if (staged == FileResult::Failed) noteUnwritten(unwritten, day.monthly);
  return FileResult::Failed;
}

// MonthStaged -> DayMarked: one rename. False when it is refused; the day
// is then still Unmerged, and its staged table must go.
// A stop during the step: the rename happened or it did not; the files show
// which state the day is in.
bool markDay(platform::Platform& os, const DayFiles& day) { return os.rename(day.daily, day.marker); }

// What an exception leaves behind, by the state the day had reached when it
// came: before the mark, the staged table goes and the day stays Unmerged;
// once marked, the staged table is put in place now if it can be, and the
// marker stays for the next roll-up to settle. The clean-up never throws.
class DayUnwindGuard {
 public:
  DayUnwindGuard(platform::Platform& os, const DayFiles& day) : os_(os), day_(day) {}
  ~DayUnwindGuard() {
    if (released_) return;
    try {
      switch (state) {
        case DayState::Unmerged:
        case DayState::MonthStaged:
          os_.remove(day_.staged);
          break;
        case DayState::DayMarked:
          if (os_.exists(day_.staged)) os_.rename(day_.staged, day_.monthly);
          break;
        case DayState::Settled:
          break;
      }
    } catch (...) {
      // Left for the next roll-up, which settles a marker and removes
      // leftovers before anything else.
    }
  }
  DayUnwindGuard(const DayUnwindGuard&) = delete;
  DayUnwindGuard& operator=(const DayUnwindGuard&) = delete;

  // The step is over, by its own path: nothing to undo.
  void release() { released_ = true; }

  // Where the day stands.
  DayState state = DayState::Unmerged;

 private:
  platform::Platform& os_;
  const DayFiles& day_;
  bool released_ = false;
};

}  // namespace

std::optional<DayFiles> dayFilesOf(const std::string& directory, const std::string& bareName,
                                   const platform::DateTime& today,
                                   const std::optional<platform::DateTime>& fileDate) {
  std::optional<StatsFileName> name = parseStatsFileName(bareName);
  if (!name || name->table.scope != TableScope::Daily) return std::nullopt;
  if (name->type != StatsFileType::Table && name->type != StatsFileType::MergedMarker) {
    return std::nullopt;
  }
  DayFiles day;
  day.kind = name->table.kind;
  day.daily = directory + bareName;
  if (name->type == StatsFileType::MergedMarker) day.daily.back() = 'T';
  day.dailyReport = reportName(day.daily);
  day.marker = mergedMarkerName(day.daily);
  day.monthly = monthlyTableName(directory, day.kind, name->month,
                                 yearOfDailyFile(name->month, name->dayOrYear, fileDate, today));
  day.year = yearOfDailyFile(name->month, name->dayOrYear, fileDate, today);
  day.month = name->month;
  day.dayOfMonth = name->dayOrYear;
  day.staged = temporaryName(day.monthly);
  return day;
}

bool writeTableReport(platform::Platform& os, TableKind kind, const std::string& tableName, Unwritten& unwritten) {
  return forKind(kind, [&](auto k) { return writeReport<decltype(k)>(os, tableName, unwritten); });
}

namespace {
template <typename Kind>
bool reportWritten(platform::Platform& os, const std::string& tableName, Unwritten& unwritten) {
  std::optional<Table<Kind>> table = Table<Kind>::load(os, tableName);
  // A table that cannot be read, or holds nothing, has no report to keep.
  if (!table || table->empty()) return true;
  const std::string text = table->report();
  std::optional<std::vector<uint8_t>> onDisk = readWholeFile(os, reportName(tableName));
  if (onDisk && onDisk->size() == text.size() && std::equal(onDisk->begin(), onDisk->end(), text.begin()))
    return true;
  if (writeText(os, reportName(tableName), text)) return true;
  noteUnwritten(unwritten, reportName(tableName));
  return false;
}
}  // namespace

bool monthReportWritten(platform::Platform& os, TableKind kind, const std::string& tableName, Unwritten& unwritten) {
  return forKind(kind, [&](auto k) { return reportWritten<decltype(k)>(os, tableName, unwritten); });
}

// DayMarked -> Settled: the staged table over the month's, the month's
// report from it, the marker deleted. False when a rename or the delete is
// refused: the day stays DayMarked.
// A stop during the step: each of the three is whole or not done, and the
// next roll-up repeats those not done - a staged table still there is put
// in place, the report is written again from the month's table (the same
// text), the marker deleted. None of them adds the day again.
bool settleDay(platform::Platform& os, const DayFiles& day, Unwritten& unwritten) {
  if (fileio::fileExists(os, day.staged) && !os.rename(day.staged, day.monthly)) return false;
  // A closed month has no table: a day merged into it staged the month's
  // whole new report beside it before it was marked.
  const std::string report = reportName(day.monthly);
  const std::string stagedReport = temporaryName(report);
  if (!fileio::fileExists(os, day.monthly) && fileio::fileExists(os, stagedReport)) {
    if (!os.rename(stagedReport, report)) {
      // The marker stays with the staged report, and a later run tries again.
      noteUnwritten(unwritten, report);
      return false;
    }
  } else {
    writeTableReport(os, day.kind, day.monthly, unwritten);
  }
  return os.remove(day.marker);
}

// A day of a closed month: its records join the day's report and the
// month's report (each added after the text on disk), and the day's table
// goes; the month's table stays gone. The month's report takes the day
// through the day protocol: its new text is staged whole beside it (.LO$),
// the day is marked, and the staged report is put in place before the
// marker goes (settleDay), so the day is added once, even when its text is
// the same as the day's before it. A stop before the mark leaves the day
// unmerged, its staged report a leftover; after it, the next roll-up puts
// the staged report in place.
template <typename Kind>
DayResult mergeIntoClosedMonth(platform::Platform& os, const DayFiles& day, Unwritten& unwritten) {
  std::optional<Table<Kind>> records = Table<Kind>::load(os, day.daily);
  if (!records) return DayResult::Kept;
  if (records->empty()) {
    os.remove(day.daily);
    return DayResult::Empty;
  }
  records->sort();
  const std::string fresh = records->report();
  std::optional<std::string> dayText = dayReportText(os, day, fresh);
  if (!dayText || !writeText(os, day.dailyReport, *dayText)) {
    noteUnwritten(unwritten, day.dailyReport);
    return DayResult::Kept;
  }
  const std::string monthReport = reportName(day.monthly);
  std::optional<std::vector<uint8_t>> onDisk = readWholeFile(os, monthReport);
  if (!onDisk) {
    noteUnwritten(unwritten, monthReport);
    return DayResult::Kept;
  }
  const std::string monthText = std::string(onDisk->begin(), onDisk->end()) + fresh;
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(monthText.data()), monthText.size());
  if (!writeOwnTemporary(os, monthReport, bytes)) {
    noteUnwritten(unwritten, monthReport);
    return DayResult::Kept;
  }
  if (!markDay(os, day)) {
    os.remove(temporaryName(monthReport));
    return DayResult::Kept;
  }
  return settleDay(os, day, unwritten) ? DayResult::Settled : DayResult::Marked;
}

DayResult mergeDay(platform::Platform& os, const DayFiles& day, Unwritten& unwritten) {
  if (monthClosed(os, day))
    return forKind(day.kind, [&](auto k) { return mergeIntoClosedMonth<decltype(k)>(os, day, unwritten); });
  DayUnwindGuard unwind(os, day);  // Unmerged
  const FileResult staging = forKind(day.kind, [&](auto k) { return stageMonth<decltype(k)>(os, day, unwritten); });
  if (staging == FileResult::Done) {
    unwind.state = DayState::MonthStaged;
    if (markDay(os, day)) {
      unwind.state = DayState::DayMarked;
      bool settled = settleDay(os, day, unwritten);
      unwind.release();
      return settled ? DayResult::Settled : DayResult::Marked;
    }
    os.remove(day.staged);  // the mark refused: the day stays
    unwind.state = DayState::Unmerged;
  } else if (staging == FileResult::Nothing) {
    os.remove(day.daily);
  }
  // The month's report catches up with the month's table.
  writeTableReport(os, day.kind, day.monthly, unwritten);
  unwind.release();
  return staging == FileResult::Nothing ? DayResult::Empty : DayResult::Kept;
}

}  // namespace tarvelin
