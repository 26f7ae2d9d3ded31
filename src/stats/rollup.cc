#include "stats/rollup.h"

#include <algorithm>
#include <optional>

#include "common/ascii.h"
#include "stats/daily_tables.h"
#include "stats/day_protocol.h"
#include "stats/file_names.h"

namespace tarvelin {

namespace {

// The daily and the monthly table of one kind.
struct KindTables {
  TableKind kind;
  TableName daily;
  TableName monthly;
};

const KindTables kSubTypes{TableKind::SubType,
                           {TableKind::SubType, TableScope::Daily},
                           {TableKind::SubType, TableScope::Monthly}};
const KindTables kSystems{TableKind::System,
                          {TableKind::System, TableScope::Daily},
                          {TableKind::System, TableScope::Monthly}};

// Whether a bare name found by a scan is a file of one table and type:
// anything else that the scan's pattern matches is left alone.
bool isNameOf(const std::string& bareName, TableName table, StatsFileType type) {
  std::optional<StatsFileName> name = parseStatsFileName(bareName);
  return name && name->table == table && name->type == type;
}

// A daily file found by a scan, with its last-write date, which tells its
// year (yearOfDailyFile).
struct FoundDay {
  std::string name;
  std::optional<platform::DateTime> written;
};

// Whether a daily file's day lies after today: the clock stepped back
// behind the run that wrote it. Such a file waits for its day.
bool isLaterDay(const std::string& bareName, const std::optional<platform::DateTime>& written,
                const platform::DateTime& today) {
  std::optional<StatsFileName> name = parseStatsFileName(bareName);
  return name && isDayAfterToday(name->month, name->dayOrYear, written, today);
}

// The earlier days' tables of one kind that are still in the directory:
// neither today's nor one of a day still to come.
std::vector<FoundDay> earlierDays(platform::Platform& os, const std::string& dir, const KindTables& kind,
                                  const platform::DateTime& today) {
  std::string todays = dailyTableName("", kind.kind, today.month, today.day);
  std::vector<FoundDay> days;
  for (const std::string& name : os.findFiles(statsFilePattern(dir, kind.daily, StatsFileType::Table))) {
    if (!isNameOf(name, kind.daily, StatsFileType::Table)) continue;
    std::optional<platform::DateTime> written = os.lastWriteTime(dir + name);
    // Today's name is today's table, unless its date shows it a year old.
    if (equalsIgnoringCase(name, todays) && !isYearOldTodaysTable(written, today)) continue;
    if (isLaterDay(name, written, today)) continue;
    days.push_back(FoundDay{name, written});
  }
  return days;
}

// The days of `found` (in name order, so in day order within a month) in
// batches, one per month they belong to, in the order the months first come.
std::vector<std::vector<DayFiles>> byMonth(std::vector<DayFiles> found) {
  std::vector<std::vector<DayFiles>> months;
  for (DayFiles& day : found) {
    auto same = std::find_if(months.begin(), months.end(),
                             [&](const std::vector<DayFiles>& m) { return m.front().monthly == day.monthly; });
    if (same == months.end()) {
      months.emplace_back();
      same = months.end() - 1;
    }
    same->push_back(std::move(day));
  }
  return months;
}

// Settles the markers of one kind that a stopped roll-up left (day_protocol.h),
// a month at a time. False when one stays: the kind's days then wait, with
// their months' staged tables, for a later run.
bool settleMarkedDays(platform::Platform& os, const std::string& dir, const KindTables& kind,
                      const platform::DateTime& today, bool& rolledUp, Unwritten& unwritten) {
  std::vector<DayFiles> marked;
  for (const std::string& name :
       os.findFiles(statsFilePattern(dir, kind.daily, StatsFileType::MergedMarker))) {
    if (!isNameOf(name, kind.daily, StatsFileType::MergedMarker)) continue;
    std::optional<DayFiles> day = dayFilesOf(dir, name, today, os.lastWriteTime(dir + name));
    if (!day) continue;
    marked.push_back(std::move(*day));
    rolledUp = true;
  }
  bool settled = true;
  for (const std::vector<DayFiles>& month : byMonth(std::move(marked)))
    settled = settleMarkedDays(os, month, unwritten) && settled;
  return settled;
}

// Whether a daily report written on `written` would outlive the retention
// at the end of this run (pruneDailyReports keeps it).
bool reportOutlivesRun(const DayFiles& day, const platform::DateTime& written, const std::vector<MonthDay>& recent,
                       const platform::DateTime& today) {
  if (std::find(recent.begin(), recent.end(), MonthDay{day.month, day.dayOfMonth}) != recent.end()) return true;
  if (isTrustedFileDate(written, today) && isDayAfterDate(written, today)) return true;
  return isDayAfterToday(day.month, day.dayOfMonth, written, today);
}

// Takes every earlier day of one kind through the day protocol, the days of
// each month as one batch. A day is deleted only when its counts are in the
// month's table, or when it holds nothing to count; otherwise it stays for
// a later run, so no day's counts are lost. True when any earlier day was
// found.
bool rollUpDays(platform::Platform& os, const std::string& dir, const KindTables& kind,
                const platform::DateTime& today, int daysLogged, std::optional<std::vector<MonthDay>>& recent,
                Unwritten& unwritten) {
  bool rolledUp = false;
  std::vector<DayFiles> found;
  for (const FoundDay& day : earlierDays(os, dir, kind, today)) {
    rolledUp = true;
    std::optional<DayFiles> files = dayFilesOf(dir, day.name, today, day.written);
    if (!files) continue;
    found.push_back(std::move(*files));
  }
  if (!found.empty() && !recent) recent = recentDays(os, today, daysLogged);
  const ReportOutlives outlives = [&](const DayFiles& day, const platform::DateTime& written) {
    return reportOutlivesRun(day, written, *recent, today);
  };
  for (const std::vector<DayFiles>& month : byMonth(std::move(found))) {
    std::vector<DayResult> results = mergeMonth(os, month, outlives, unwritten);
    if (std::find(results.begin(), results.end(), DayResult::Marked) != results.end())
      break;  // no more merges of this kind
  }
  return rolledUp;
}

// Deletes the monthly tables of other months. A month that still has a daily
// table waiting (one whose roll-up failed) keeps its table, so that the day
// is merged into the month's counts rather than into a fresh table; so does
// a month whose report is not its table's yet and cannot be written now.
void deleteOldMonthlyTables(platform::Platform& os, const std::string& dir, const KindTables& kind,
                            const platform::DateTime& today, Unwritten& unwritten) {
  std::string current = monthlyTableName("", kind.kind, today.month, today.year);
  std::vector<std::string> waiting;
  for (const FoundDay& day : earlierDays(os, dir, kind, today)) {
    if (std::optional<DayFiles> files = dayFilesOf("", day.name, today, day.written))
      waiting.push_back(files->monthly);
  }
  for (const std::string& name :
       os.findFiles(statsFilePattern(dir, kind.monthly, StatsFileType::Table))) {
    std::optional<StatsFileName> month = parseStatsFileName(name);
    if (!month || month->table != kind.monthly || month->type != StatsFileType::Table) continue;
    if (equalsIgnoringCase(name, current)) continue;
    // A month still to come (the clock stepped back out of it) keeps its table.
    if (isMonthAfterToday(month->month, month->dayOrYear, os.lastWriteTime(dir + name), today)) continue;
    bool keep = std::any_of(waiting.begin(), waiting.end(),
                            [&](const std::string& w) { return equalsIgnoringCase(w, name); });
    if (!keep && monthReportWritten(os, kind.kind, dir + name, unwritten)) os.remove(dir + name);
  }
}

// Deletes what an interrupted write left of its temporary files
// (SUBD0305.DA$, SUBM0395.LO$): they are only ever the program's own. The
// monthly staged tables and reports of a kind whose marker could not be
// settled are kept: one of them may hold a merged day.
void deleteLeftoverTemporaries(platform::Platform& os, const std::string& dir, bool subTypesSettled,
                               bool systemsSettled) {
  for (TableName table : {kSubTypes.daily, kSystems.daily, kSubTypes.monthly, kSystems.monthly}) {
    for (StatsFileType type : {StatsFileType::TableTemporary, StatsFileType::ReportTemporary}) {
      // A marked day vouches for its month's staged table, or for the staged
      // report of a closed month: they stay with the marker.
      const bool settled = table.kind == TableKind::SubType ? subTypesSettled : systemsSettled;
      const bool pending = !settled && table.scope == TableScope::Monthly;
      if (pending) continue;
      for (const std::string& name : os.findFiles(statsFilePattern(dir, table, type)))
        os.remove(dir + name);
    }
  }
}

// Deletes every daily report of one kind that is not of a recent day. A
// report written on a day after today, or of a day still to come (the
// clock stepped back behind the roll-up that wrote it), is kept.
void pruneDailyReports(platform::Platform& os, const std::string& dir, TableName daily,
                       const std::vector<MonthDay>& days, const platform::DateTime& today) {
  for (const std::string& name : os.findFiles(statsFilePattern(dir, daily, StatsFileType::Report))) {
    std::optional<StatsFileName> found = parseStatsFileName(name);
    if (found && found->table == daily && found->type == StatsFileType::Report) {
      std::optional<platform::DateTime> written = os.lastWriteTime(dir + name);
      bool writtenLater = written && isTrustedFileDate(*written, today) && isDayAfterDate(*written, today);
      if (writtenLater || isDayAfterToday(found->month, found->dayOrYear, written, today)) continue;
    }
    bool recent = found && found->table == daily && found->type == StatsFileType::Report &&
                  std::find(days.begin(), days.end(), MonthDay{found->month, found->dayOrYear}) !=
                      days.end();
    if (!recent) os.remove(dir + name);
  }
}

}  // namespace

std::vector<MonthDay> recentDays(platform::Platform& os, const platform::DateTime& today,
                                 int daysLogged) {
  int count = daysKept(daysLogged);
  platform::DateTime noon = today;
  noon.hour = 12;
  noon.minute = 0;
  noon.second = 0;
  int64_t base = os.toEpochSeconds(noon);
  std::vector<MonthDay> days;
  days.reserve(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    platform::DateTime d = os.fromEpochSeconds(base - int64_t{86400} * (k + 1));
    days.push_back(MonthDay{d.month, d.day});
  }
  return days;
}

std::vector<std::string> rollUpTraffic(platform::Platform& os, const NetworkView& network, int daysLogged) {
  Unwritten unwritten;
  const std::string& dir = network.directory;
  // One reading of the date serves the whole roll-up, so that a roll-up
  // running over midnight still treats one day as today.
  platform::DateTime today = os.now();
  // Days a stopped roll-up left merged but marked are settled before the
  // leftovers go, since a month's staged table may be one of them.
  bool rolledUp = false;
  // A save of the day's two tables that a stop cut short is settled first:
  // the leftover clean-up would take its sub-type temporary for debris.
  settlePairedTables(os, dir);
  bool subTypesSettled = settleMarkedDays(os, dir, kSubTypes, today, rolledUp, unwritten);
  bool systemsSettled = settleMarkedDays(os, dir, kSystems, today, rolledUp, unwritten);
  deleteLeftoverTemporaries(os, dir, subTypesSettled, systemsSettled);

  // The days whose reports this run's retention keeps, once a day is found.
  std::optional<std::vector<MonthDay>> recent;
  if (subTypesSettled) rolledUp = rollUpDays(os, dir, kSubTypes, today, daysLogged, recent, unwritten) || rolledUp;
  if (systemsSettled) rolledUp = rollUpDays(os, dir, kSystems, today, daysLogged, recent, unwritten) || rolledUp;

  deleteOldMonthlyTables(os, dir, kSubTypes, today, unwritten);
  deleteOldMonthlyTables(os, dir, kSystems, today, unwritten);

  if (!rolledUp) return unwritten;
  if (!recent) recent = recentDays(os, today, daysLogged);
  pruneDailyReports(os, dir, kSubTypes.daily, *recent, today);
  pruneDailyReports(os, dir, kSystems.daily, *recent, today);
  return unwritten;
}

}  // namespace tarvelin
