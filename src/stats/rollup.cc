#include "stats/rollup.h"

#include <algorithm>

#include "fileio/shared_file.h"
#include "stats/daily_tables.h"
#include "stats/file_names.h"
#include "stats/reports.h"

namespace tarvelin {

namespace {

std::string bareNameOf(const std::string& fullName) {
  size_t cut = fullName.find_last_of("/\\");
  return cut == std::string::npos ? fullName : fullName.substr(cut + 1);
}

// Whether a bare name found by a scan is a file of one table and type:
// anything else that the scan's pattern matches is left alone.
bool isNameOf(const std::string& bareName, TableName table, StatsFileType type) {
  std::optional<StatsFileName> name = parseStatsFileName(bareName);
  return name && name->table == table && name->type == type;
}

struct KindOps {
  TableName daily;
  TableName monthly;
  DailyReportResult (*writeDaily)(platform::Platform&, const NetworkView&, const std::string&,
                                  const platform::DateTime&, MonthWrite);
  bool (*writeMonthly)(platform::Platform&, const NetworkView&, const std::string&,
                       const platform::DateTime&);
};

const KindOps kSubTypes{{TableKind::SubType, TableScope::Daily},
                        {TableKind::SubType, TableScope::Monthly},
                        writeDailySubTypeReport,
                        writeMonthlySubTypeReport};
const KindOps kSystems{{TableKind::System, TableScope::Daily},
                       {TableKind::System, TableScope::Monthly},
                       writeDailySystemReport,
                       writeMonthlySystemReport};

// The bare name of the month's table that the daily table `dailyBare` is
// rolled up into.
std::string monthlyBareName(const std::string& dailyBare, const platform::DateTime& today) {
  std::optional<StatsFileName> day = parseStatsFileName(dailyBare);
  return day ? monthlyTableNameOfDay("", *day, today) : std::string();
}

// The earlier days' tables of one kind that are still in the directory.
std::vector<std::string> earlierDays(platform::Platform& os, const NetworkView& network,
                                     const KindOps& kind, const platform::DateTime& today) {
  std::string todays = dailyTableName("", kind.daily.kind, today.month, today.day);
  std::vector<std::string> days;
  for (const std::string& name :
       os.findFiles(statsFilePattern(network.directory, kind.daily, StatsFileType::Table))) {
    if (isNameOf(name, kind.daily, StatsFileType::Table) && !sameFileName(name, todays))
      days.push_back(name);
  }
  return days;
}

// A day is merged into its month so that a stop at any moment (a kill, a
// power loss, exhausted memory) leaves its counts in the month exactly once
// after the next roll-up:
//   1. the day's report is written;
//   2. the month's new table, the day's counts added, is written whole into
//      the month's temporary file (SUBM0395.DA$) and through to the disk;
//   3. the daily table is renamed to its marker (SUBD0314.DA%);
//   4. the temporary file is renamed over the month's table;
//   5. the month's report is rewritten from it;
//   6. the marker is deleted.
// Step 3 is the moment the day counts as merged. Before it the daily table
// is there and the month's temporary file is a leftover, deleted unused;
// from it on the marker says that the month's temporary file, while there,
// is the month's table with the day in it, so the next roll-up renames it
// into place (settleMarker) and never merges the day again. Nothing else
// writes the month's temporary file while a marker of its kind is there:
// a kind whose marker cannot be settled merges no more days until it is.

// Steps 4 to 6 for the marker `markerFull` of the daily table `dailyBare`.
// False when the marker stays (a rename or the delete refused), and with it
// the month's temporary file if that was not renamed.
bool settleMarker(platform::Platform& os, const NetworkView& network, const KindOps& kind,
                  const std::string& markerFull, const std::string& dailyBare,
                  const platform::DateTime& today) {
  std::string monthly = network.directory + monthlyBareName(dailyBare, today);
  std::string temp = temporaryName(monthly);
  if (fileio::fileExists(os, temp) && !os.rename(temp, monthly)) return false;
  kind.writeMonthly(os, network, dailyBare, today);
  return os.remove(markerFull);
}

// Settles the markers of one kind that a stopped roll-up left. False when
// one stays: the kind's days then wait, with their months' temporary files,
// for a later run.
bool settleMarkedDays(platform::Platform& os, const NetworkView& network, const KindOps& kind,
                      const platform::DateTime& today, bool& rolledUp) {
  std::string dir = network.directory;
  bool settled = true;
  for (const std::string& name :
       os.findFiles(statsFilePattern(dir, kind.daily, StatsFileType::MergedMarker))) {
    if (!isNameOf(name, kind.daily, StatsFileType::MergedMarker)) continue;
    std::string daily = name;
    daily.back() = 'T';
    settled = settleMarker(os, network, kind, dir + name, daily, today) && settled;
    rolledUp = true;
  }
  return settled;
}

// Reports, merges and deletes every earlier day of one kind. A day is deleted
// only when its report is written and its counts are in the monthly table,
// or when it holds nothing to count; otherwise it stays for a later run, so
// no day's counts are lost. True when any earlier day was found.
bool rollUpDays(platform::Platform& os, const NetworkView& network, const KindOps& kind,
                const platform::DateTime& today) {
  bool rolledUp = false;
  for (const std::string& name : earlierDays(os, network, kind, today)) {
    rolledUp = true;
    std::string full = network.directory + name;
    std::string marker = mergedMarkerName(full);
    std::string monthly = network.directory + monthlyBareName(name, today);
    std::string temp = temporaryName(monthly);
    try {
      DailyReportResult result = kind.writeDaily(os, network, full, today, MonthWrite::Stage);
      if (result == DailyReportResult::Staged) {
        if (os.rename(full, marker)) {
          if (settleMarker(os, network, kind, marker, name, today)) continue;
          break;  // the marker stays: no more merges of this kind
        }
        os.remove(temp);  // not merged: the day stays
      } else if (result == DailyReportResult::Empty) {
        os.remove(full);
      }
      kind.writeMonthly(os, network, name, today);
    } catch (...) {
      // Exhausted memory. A marked day keeps its marker for the next
      // roll-up to settle, its month's table put in place now if it can
      // be; an unmarked day keeps its table, and its month's temporary
      // file goes.
      try {
        if (os.exists(marker)) {
          if (os.exists(temp)) os.rename(temp, monthly);
        } else {
          os.remove(temp);
        }
      } catch (...) {
      }
      throw;
    }
  }
  return rolledUp;
}

// Deletes the monthly tables of other months. A month that still has a daily
// table waiting (one whose roll-up failed) keeps its table, so that the day
// is merged into the month's counts rather than into a fresh table.
void deleteOldMonthlyTables(platform::Platform& os, const NetworkView& network,
                            const KindOps& kind, const std::string& current,
                            const platform::DateTime& today) {
  std::vector<std::string> waiting;
  for (const std::string& day : earlierDays(os, network, kind, today))
    waiting.push_back(monthlyBareName(day, today));
  std::string dir = network.directory;
  for (const std::string& name :
       os.findFiles(statsFilePattern(dir, kind.monthly, StatsFileType::Table))) {
    if (!isNameOf(name, kind.monthly, StatsFileType::Table)) continue;
    if (sameFileName(name, current)) continue;
    bool keep = std::any_of(waiting.begin(), waiting.end(),
                            [&](const std::string& w) { return sameFileName(w, name); });
    if (!keep) os.remove(dir + name);
  }
}

// Deletes what an interrupted write left of its temporary files
// (SUBD0305.DA$, SUBM0395.LO$): they are only ever the program's own. The
// monthly tables' temporary files of a kind whose marker could not be
// settled are kept: one of them may hold a merged day.
void deleteLeftoverTemporaries(platform::Platform& os, const NetworkView& network,
                               bool subTypesSettled, bool systemsSettled) {
  std::string dir = network.directory;
  for (TableName table : {kSubTypes.daily, kSystems.daily, kSubTypes.monthly, kSystems.monthly}) {
    for (StatsFileType type : {StatsFileType::TableTemporary, StatsFileType::ReportTemporary}) {
      bool pending = type == StatsFileType::TableTemporary &&
                     ((table == kSubTypes.monthly && !subTypesSettled) ||
                      (table == kSystems.monthly && !systemsSettled));
      if (pending) continue;
      for (const std::string& name : os.findFiles(statsFilePattern(dir, table, type)))
        os.remove(dir + name);
    }
  }
}

// Deletes every daily report of one kind that is not of a recent day.
void pruneDailyReports(platform::Platform& os, const NetworkView& network, TableName daily,
                       const std::vector<MonthDay>& days) {
  std::string dir = network.directory;
  for (const std::string& name :
       os.findFiles(statsFilePattern(dir, daily, StatsFileType::Report))) {
    std::optional<StatsFileName> found = parseStatsFileName(name);
    bool recent = found && found->table == daily && found->type == StatsFileType::Report &&
                  std::find(days.begin(), days.end(), MonthDay{found->month, found->dayOrYear}) !=
                      days.end();
    if (!recent) os.remove(dir + name);
  }
}

template <typename Record, typename Load, typename Add, typename Sort, typename Encode>
bool mergeMonthly(platform::Platform& os, const NetworkView& network,
                  const std::string& dailyFullName, std::span<const Record> daily,
                  const platform::DateTime& today, MonthWrite how, Load load, Add add, Sort sort,
                  Encode encode) {
  if (daily.empty() && how == MonthWrite::Replace) return true;
  std::string monthlyBare = monthlyBareName(bareNameOf(dailyFullName), today);
  if (monthlyBare.empty()) return false;
  std::string monthly = network.directory + monthlyBare;
  std::vector<Record> table;
  if (fileio::fileExists(os, monthly)) {
    // Every record of the month is read; an unreadable monthly table is
    // left as it is and the day waits for a later run.
    auto existing = load(os, monthly);
    if (!existing) return false;
    table.reserve(existing->size() + daily.size());
    for (const auto& r : *existing) add(table, r);
  }
  for (const auto& r : daily) add(table, r);
  sort(std::span<Record>(table), 0, static_cast<long>(table.size()) - 1);
  std::vector<uint8_t> image = encode(table);
  return how == MonthWrite::Stage ? writeOwnTemporary(os, monthly, image)
                                  : replaceOwnFile(os, monthly, image);
}

}  // namespace

bool mergeMonthlySubTypes(platform::Platform& os, const NetworkView& network,
                          const std::string& dailyFullName, std::span<const SubTrafficRecord> daily,
                          const platform::DateTime& today, MonthWrite how) {
  return mergeMonthly<SubTrafficRecord>(
      os, network, dailyFullName, daily, today, how, loadSubTrafficFile, addSubTraffic,
      [](std::span<SubTrafficRecord> r, long lo, long hi) { sortSubTrafficRecords(r, lo, hi); },
      [](const std::vector<SubTrafficRecord>& r) { return encodeSubTraffic(r); });
}

bool mergeMonthlySystems(platform::Platform& os, const NetworkView& network,
                         const std::string& dailyFullName,
                         std::span<const SystemTrafficRecord> daily,
                         const platform::DateTime& today, MonthWrite how) {
  return mergeMonthly<SystemTrafficRecord>(
      os, network, dailyFullName, daily, today, how, loadSystemTrafficFile, addSystemTraffic,
      [](std::span<SystemTrafficRecord> r, long lo, long hi) {
        sortSystemTrafficRecords(r, lo, hi);
      },
      [](const std::vector<SystemTrafficRecord>& r) { return encodeSystemTraffic(r); });
}

std::vector<MonthDay> recentDays(platform::Platform& os, const platform::DateTime& today,
                                    int daysLogged) {
  int count = daysLogged > 0 ? daysLogged : kDefaultDaysLogged;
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

void rollUpTraffic(platform::Platform& os, const NetworkView& network, int daysLogged) {
  if (!network.selected()) return;
  // One reading of the date serves the whole roll-up, so that a roll-up
  // running over midnight still treats one day as today.
  platform::DateTime today = os.now();
  // Days a stopped roll-up left merged but marked are settled before the
  // leftovers go, since a month's temporary file may be one of them.
  bool rolledUp = false;
  bool subTypesSettled = settleMarkedDays(os, network, kSubTypes, today, rolledUp);
  bool systemsSettled = settleMarkedDays(os, network, kSystems, today, rolledUp);
  deleteLeftoverTemporaries(os, network, subTypesSettled, systemsSettled);

  if (subTypesSettled) rolledUp = rollUpDays(os, network, kSubTypes, today) || rolledUp;
  if (systemsSettled) rolledUp = rollUpDays(os, network, kSystems, today) || rolledUp;

  deleteOldMonthlyTables(os, network, kSubTypes,
                         monthlyTableName("", TableKind::SubType, today.month, today.year), today);
  deleteOldMonthlyTables(os, network, kSystems,
                         monthlyTableName("", TableKind::System, today.month, today.year), today);

  if (!rolledUp) return;
  std::vector<MonthDay> days = recentDays(os, today, daysLogged);
  pruneDailyReports(os, network, kSubTypes.daily, days);
  pruneDailyReports(os, network, kSystems.daily, days);
}

}  // namespace tarvelin
