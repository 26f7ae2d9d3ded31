#include "stats/day_protocol.h"

#include <algorithm>
#include <array>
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
  if (replaceOwnFile(os, report, table->reportPieces())) return true;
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

// Whether the day's report on disk is kept, the table's text added after
// it. A day rolled up a second time - the clock stepped back into it after
// its roll-up, and runs counted into it again - finds its first report on
// disk: written on or after the day (its file date is not before the day,
// and less than a year after it). That report is kept and this table's
// added after it, so every post of the day stays in the report once.
bool dayReportKept(platform::Platform& os, const DayFiles& day) {
  std::optional<platform::DateTime> when = os.lastWriteTime(day.dailyReport);
  if (!when || day.year == 0) return false;
  const platform::DateTime dayDate{day.year, day.month, day.dayOfMonth};
  // Not before the day, and not a year after it.
  return !isDayAfterDate(dayDate, *when) && isTrustedFileDate(*when, dayDate);
}

// The text of a day's report, `fresh` the text of its table: that alone, or
// after the report kept on disk (dayReportKept). A report that already ends
// with this table's text was written from this very table by a roll-up that
// stopped before the mark; it stands as it is. None when a report on disk
// cannot be read.
std::optional<std::string> dayReportText(platform::Platform& os, const DayFiles& day, std::string fresh) {
  if (!dayReportKept(os, day)) return fresh;
  return addedReport(os, day.dailyReport, fresh);
}

// Writes the day's report of its table `records` (the text of
// dayReportText), in pieces when no report is kept.
template <typename Kind>
bool writeDayReport(platform::Platform& os, const DayFiles& day, const Table<Kind>& records) {
  if (!dayReportKept(os, day)) return replaceOwnFile(os, day.dailyReport, records.reportPieces());
  std::optional<std::string> report = addedReport(os, day.dailyReport, records.report());
  return report && writeText(os, day.dailyReport, *report);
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

// MonthStaged -> DayMarked: one rename. False when it is refused.
// A stop during the step: the rename happened or it did not; the files show
// which state the day is in.
bool markDay(platform::Platform& os, const DayFiles& day) { return os.rename(day.daily, day.marker); }

// DayMarked -> Unmerged, for a batch whose month did not take its name: the
// marker renamed back to the day's table. False when that is refused, or
// when a table of the day's name is there again (the clock stepped back
// into the day): the marker then stays.
bool unmarkDay(platform::Platform& os, const DayFiles& day) {
  return !fileio::fileExists(os, day.daily) && os.rename(day.marker, day.daily);
}

// The month's table `monthly` with `days` added, in day order: the month's
// records (none when it is missing) with each day's records summed into
// them as they come, sorted. The same table as the days merged one at a
// time, each into the month the one before it left. None when the month's
// table cannot be read.
template <typename Kind>
std::optional<Table<Kind>> monthWithDays(platform::Platform& os, const std::string& monthly,
                                         std::span<const Table<Kind>> days) {
  std::optional<Table<Kind>> month;
  if (fileio::fileExists(os, monthly)) {
    month = Table<Kind>::load(os, monthly);
    if (!month) return std::nullopt;
  } else {
    month.emplace();
  }
  size_t added = 0;
  for (const Table<Kind>& day : days) added += day.size();
  month->reserve(month->size() + added);
  if (!month->inOrder()) {
    // A month's table the meter did not write: its repeated keys summed.
    Table<Kind> summed;
    summed.reserve(month->size() + added);
    summed.add(month->records());
    month = std::move(summed);
  }
  for (const Table<Kind>& day : days) month->add(day.records());
  month->sort();
  return month;
}

// Whether the table file at `path` holds exactly the records of `table`.
template <typename Kind>
bool holdsExactly(platform::Platform& os, const std::string& path, const Table<Kind>& table) {
  using Record = typename Kind::Record;
  std::optional<std::vector<uint8_t>> onDisk = readWholeFile(os, path);
  if (!onDisk || onDisk->size() != table.size() * Record::kSize) return false;
  std::array<uint8_t, Record::kSize> mine;
  for (size_t i = 0; i < table.size(); ++i) {
    table.records()[i].encode(mine);
    if (!std::equal(mine.begin(), mine.end(), onDisk->begin() + static_cast<std::ptrdiff_t>(i * Record::kSize)))
      return false;
  }
  return true;
}

// The marked days of a batch taken back to Unmerged, last first, and the
// staged month removed once none is marked. Days of the batch not marked
// (their table still there) are passed over. True when no marker stays.
bool unmarkBatch(platform::Platform& os, std::span<const DayFiles* const> batch, const std::string& staged) {
  bool all = true;
  for (size_t i = batch.size(); i > 0; --i) {
    const DayFiles& day = *batch[i - 1];
    if (fileio::fileExists(os, day.marker)) all = unmarkDay(os, day) && all;
  }
  if (all) os.remove(staged);
  return all;
}

// What an exception leaves of a month's batch, by the state it had reached
// when it came: before the month takes its name, the marks set so far are
// taken back and the staged table goes; once it has, the markers stay for
// the next roll-up to settle. The clean-up never throws; what it cannot do
// the next roll-up does (settleMarkedMonth).
class BatchUnwindGuard {
 public:
  BatchUnwindGuard(platform::Platform& os, const std::vector<const DayFiles*>& batch, const std::string& staged)
      : os_(os), batch_(batch), staged_(staged) {}
  ~BatchUnwindGuard() {
    if (released_ || committed) return;
    try {
      unmarkBatch(os_, batch_, staged_);
    } catch (...) {
    }
  }
  BatchUnwindGuard(const BatchUnwindGuard&) = delete;
  BatchUnwindGuard& operator=(const BatchUnwindGuard&) = delete;

  void release() { released_ = true; }

  bool committed = false;  // the staged table is the month's

 private:
  platform::Platform& os_;
  const std::vector<const DayFiles*>& batch_;
  const std::string& staged_;
  bool released_ = false;
};

// Takes the Unmerged days of one open month (one kind, in day order)
// through the batch's states; the result of each day in `results`.
template <typename Kind>
void mergeOpenMonth(platform::Platform& os, std::span<const DayFiles> days, const ReportOutlives& outlives,
                    std::vector<DayResult>& results, Unwritten& unwritten) {
  const std::string& monthly = days.front().monthly;
  const std::string& staged = days.front().staged;
  // Unmerged: each day's table read.
  std::vector<Table<Kind>> tables;
  std::vector<const DayFiles*> taken;
  tables.reserve(days.size());
  for (size_t i = 0; i < days.size(); ++i) {
    const DayFiles& day = days[i];
    results[i] = DayResult::Kept;
    std::optional<Table<Kind>> records = Table<Kind>::load(os, day.daily);
    if (!records) continue;
    if (records->empty()) {
      os.remove(day.daily);
      results[i] = DayResult::Empty;
      continue;
    }
    tables.push_back(std::move(*records));
    taken.push_back(&day);
  }
  auto catchUp = [&] { writeTableReport(os, days.front().kind, monthly, unwritten); };
  // Each day's report, when it outlives the run (`written`: the date the
  // reports take; none: every report is written). The days whose report
  // was refused, by their place in `taken`.
  auto writeReports = [&](const std::optional<platform::DateTime>& written) {
    std::vector<size_t> refused;
    for (size_t t = 0; t < taken.size(); ++t) {
      const DayFiles& day = *taken[t];
      if (outlives && written && !outlives(day, *written)) {
        // The report this run would write goes with the run's retention,
        // and with it any earlier one of the day.
        os.remove(day.dailyReport);
        continue;
      }
      if (!writeDayReport(os, day, tables[t])) {
        noteUnwritten(unwritten, day.dailyReport);
        refused.push_back(t);
      }
    }
    return refused;
  };
  // A month that cannot be staged keeps its days; their reports are
  // written all the same.
  auto keepDays = [&] {
    writeReports(std::nullopt);
    catchUp();
  };
  std::optional<Table<Kind>> month;
  // From here an exception removes the staged table, and takes back any
  // mark set.
  BatchUnwindGuard unwind(os, taken, staged);
  for (;;) {
    if (taken.empty()) {
      unwind.release();
      return catchUp();
    }
    // MonthStaged: the month with every taken day, written whole and synced.
    month = monthWithDays<Kind>(os, monthly, tables);
    if (!month) {
      unwind.release();
      return keepDays();
    }
    if (!month->stage(os, monthly)) {
      unwind.release();
      noteUnwritten(unwritten, monthly);
      return keepDays();
    }
    // The staged table's date is the one the reports take.
    std::vector<size_t> refused = writeReports(outlives ? os.lastWriteTime(staged) : std::nullopt);
    if (refused.empty()) break;
    // A day whose report was refused waits, Unmerged: the month is staged
    // again without it.
    os.remove(staged);
    for (size_t i = refused.size(); i > 0; --i) {
      tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(refused[i - 1]));
      taken.erase(taken.begin() + static_cast<std::ptrdiff_t>(refused[i - 1]));
    }
  }
  tables.clear();
  // DaysMarked: each day renamed to its marker, in day order.
  size_t marked = 0;
  while (marked < taken.size() && markDay(os, *taken[marked])) ++marked;
  // MonthNamed: the staged table over the month's, the one step that counts
  // every day of the batch as merged.
  if (marked != taken.size() || !os.rename(staged, monthly)) {
    const bool unmarked = unmarkBatch(os, taken, staged);
    unwind.release();
    if (!unmarked) {
      // A marker stays with the staged month; the next roll-up takes the
      // batch back.
      for (size_t i = 0; i < days.size(); ++i)
        if (results[i] == DayResult::Kept && fileio::fileExists(os, days[i].marker)) results[i] = DayResult::Marked;
    }
    return catchUp();
  }
  unwind.committed = true;
  // Settled: the month's report from the table in memory, the markers gone.
  const std::string report = reportName(monthly);
  if (!replaceOwnFile(os, report, month->reportPieces())) noteUnwritten(unwritten, report);
  for (size_t i = 0; i < days.size(); ++i) {
    if (std::find(taken.begin(), taken.end(), &days[i]) == taken.end()) continue;
    results[i] = os.remove(days[i].marker) ? DayResult::Settled : DayResult::Marked;
  }
  unwind.release();
}

// The markers of one month (one kind, in day order) that a stopped roll-up
// left. With the month's staged table there, the batch stopped before its
// month took its name: when the staged table is the month's with exactly
// the marked days added, every day of the batch was marked (or it was one
// day), and the batch is settled forward; otherwise some of its days were
// not marked yet, and the batch is taken back. Without a staged table, the
// month has the days: each marker is settled.
template <typename Kind>
bool settleMarkedMonth(platform::Platform& os, std::span<const DayFiles> marked, Unwritten& unwritten) {
  const DayFiles& first = marked.front();
  bool settled = true;
  if (fileio::fileExists(os, first.staged)) {
    std::vector<Table<Kind>> tables;
    for (const DayFiles& day : marked) {
      std::optional<Table<Kind>> records = Table<Kind>::load(os, day.marker);
      if (!records) return false;  // it waits, with the staged month
      tables.push_back(std::move(*records));
    }
    std::optional<Table<Kind>> month = monthWithDays<Kind>(os, first.monthly, tables);
    if (!month) return false;
    if (!holdsExactly(os, first.staged, *month)) {
      std::vector<const DayFiles*> days;
      for (const DayFiles& day : marked) days.push_back(&day);
      return unmarkBatch(os, days, first.staged);
    }
  }
  for (const DayFiles& day : marked) settled = settleDay(os, day, unwritten) && settled;
  return settled;
}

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
  std::vector<DayResult> results = mergeMonth(os, std::span<const DayFiles>(&day, 1), nullptr, unwritten);
  return results.front();
}

std::vector<DayResult> mergeMonth(platform::Platform& os, std::span<const DayFiles> days,
                                  const ReportOutlives& outlives, Unwritten& unwritten) {
  std::vector<DayResult> results(days.size(), DayResult::Kept);
  if (days.empty()) return results;
  if (monthClosed(os, days.front())) {
    for (size_t i = 0; i < days.size(); ++i) {
      results[i] = forKind(days[i].kind, [&](auto k) { return mergeIntoClosedMonth<decltype(k)>(os, days[i], unwritten); });
      if (results[i] == DayResult::Marked) break;  // no further day of the kind
    }
    return results;
  }
  forKind(days.front().kind, [&](auto k) { mergeOpenMonth<decltype(k)>(os, days, outlives, results, unwritten); });
  return results;
}

bool settleMarkedDays(platform::Platform& os, std::span<const DayFiles> marked, Unwritten& unwritten) {
  if (marked.empty()) return true;
  return forKind(marked.front().kind, [&](auto k) { return settleMarkedMonth<decltype(k)>(os, marked, unwritten); });
}

}  // namespace tarvelin
