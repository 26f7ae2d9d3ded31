#include "stats/rollup.h"

#include <algorithm>
#include <string_view>

#include "common/ascii.h"
#include "common/format.h"
#include "common/path.h"
#include "fileio/shared_file.h"
#include "stats/daily_tables.h"
#include "stats/reports.h"

namespace tarvelin {

namespace {

// DOS names: the platform finds files without regard to case, so the
// roll-up compares the names it finds the same way.
bool sameName(const std::string& a, const std::string& b) { return equalsIgnoringCase(a, b); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
int twoDigits(const std::string& s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

// Prefix, four digits, ".DAT".
bool isTableShape(const std::string& name, const char* prefix) {
  if (name.size() != 12) return false;
  if (!sameName(name.substr(0, 4), prefix) || !sameName(name.substr(8), ".DAT")) return false;
  return std::all_of(name.begin() + 4, name.begin() + 8, isDigit);
}

struct TableKind {
  const char* daily;    // SUBD / COND
  const char* monthly;  // SUBM / CONM
  DailyReportResult (*writeDaily)(platform::Platform&, const NetworkView&, const std::string&,
                                  const platform::DateTime&, MonthWrite);
  bool (*writeMonthly)(platform::Platform&, const NetworkView&, const std::string&,
                       const platform::DateTime&);
};

const TableKind kSubTypes{"SUBD", "SUBM", writeDailySubTypeReport, writeMonthlySubTypeReport};
const TableKind kSystems{"COND", "CONM", writeDailySystemReport, writeMonthlySystemReport};

std::string todayDailyName(const TableKind& kind, const platform::DateTime& today) {
  return format("%s%02d%02d.DAT", kind.daily, today.month, today.day);
}

// The earlier days' tables of one kind that are still in the directory.
std::vector<std::string> earlierDays(platform::Platform& os, const NetworkView& network,
                                     const TableKind& kind, const platform::DateTime& today) {
  std::string todays = todayDailyName(kind, today);
  std::vector<std::string> days;
  for (const std::string& name :
       os.findFiles(format("%s%s*.DAT", network.directory.c_str(), kind.daily))) {
    if (isDailyTableName(name, kind.daily) && !sameName(name, todays)) days.push_back(name);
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
bool settleMarker(platform::Platform& os, const NetworkView& network, const TableKind& kind,
                  const std::string& markerFull, const std::string& dailyBare,
                  const platform::DateTime& today) {
  std::string monthly = monthlyTableName(network, dailyBare, today);
  std::string temp = temporaryName(monthly);
  if (fileio::fileExists(os, temp) && !os.rename(temp, monthly)) return false;
  kind.writeMonthly(os, network, dailyBare, today);
  return os.remove(markerFull);
}

// Settles the markers of one kind that a stopped roll-up left. False when
// one stays: the kind's days then wait, with their months' temporary files,
// for a later run.
bool settleMarkedDays(platform::Platform& os, const NetworkView& network, const TableKind& kind,
                      const platform::DateTime& today, bool& rolledUp) {
  std::string dir = network.directory;
  bool settled = true;
  for (const std::string& name : os.findFiles(format("%s%s*.DA%%", dir.c_str(), kind.daily))) {
    std::string daily = name;
    daily.back() = 'T';
    if (!isDailyTableName(daily, kind.daily)) continue;
    settled = settleMarker(os, network, kind, dir + name, daily, today) && settled;
    rolledUp = true;
  }
  return settled;
}

// Reports, merges and deletes every earlier day of one kind. A day is deleted
// only when its report is written and its counts are in the monthly table,
// or when it holds nothing to count; otherwise it stays for a later run, so
// no day's counts are lost. True when any earlier day was found.
bool rollUpDays(platform::Platform& os, const NetworkView& network, const TableKind& kind,
                const platform::DateTime& today) {
  bool rolledUp = false;
  for (const std::string& name : earlierDays(os, network, kind, today)) {
    rolledUp = true;
    std::string full = network.directory + name;
    std::string marker = mergedMarkerName(full);
    std::string monthly = monthlyTableName(network, name, today);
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
                            const TableKind& kind, const std::string& current,
                            const platform::DateTime& today) {
  std::vector<std::string> waiting;
  for (const std::string& day : earlierDays(os, network, kind, today))
    waiting.push_back(baseName(monthlyTableName(network, day, today)));
  std::string dir = network.directory;
  for (const std::string& name : os.findFiles(format("%s%s*.DAT", dir.c_str(), kind.monthly))) {
    if (!isMonthlyTableName(name, kind.monthly) || sameName(name, current)) continue;
    bool keep = std::any_of(waiting.begin(), waiting.end(),
                            [&](const std::string& w) { return sameName(w, name); });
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
  for (const char* prefix : {"SUBD", "COND", "SUBM", "CONM"}) {
    for (const char* ext : {".DA$", ".LO$"}) {
      bool pending = std::string_view(ext) == ".DA$" &&
                     ((std::string_view(prefix) == kSubTypes.monthly && !subTypesSettled) ||
                      (std::string_view(prefix) == kSystems.monthly && !systemsSettled));
      if (pending) continue;
      for (const std::string& name : os.findFiles(format("%s%s*%s", dir.c_str(), prefix, ext)))
        os.remove(dir + name);
    }
  }
}

// Deletes every daily report of one kind that is not of a recent day.
void pruneDailyReports(platform::Platform& os, const NetworkView& network, const char* prefix,
                       const std::vector<std::string>& days) {
  std::string dir = network.directory;
  for (const std::string& name : os.findFiles(format("%s%s*.LOG", dir.c_str(), prefix))) {
    bool recent = std::any_of(days.begin(), days.end(), [&](const std::string& day) {
      return sameName(name, format("%s%s.LOG", prefix, day.c_str()));
    });
    if (!recent) os.remove(dir + name);
  }
}

template <typename Record, typename Load, typename Add, typename Sort, typename Encode>
bool mergeMonthly(platform::Platform& os, const NetworkView& network,
                  const std::string& dailyFullName, std::span<const Record> daily,
                  const platform::DateTime& today, MonthWrite how, Load load, Add add, Sort sort,
                  Encode encode) {
  if (daily.empty() && how == MonthWrite::Replace) return true;
  std::string monthly = monthlyTableName(network, baseName(dailyFullName), today);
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

std::string mergedMarkerName(const std::string& dailyName) {
  std::string marker = dailyName;
  if (!marker.empty()) marker.back() = '%';
  return marker;
}

bool isDailyTableName(const std::string& name, const char* prefix) {
  if (!isTableShape(name, prefix)) return false;
  int month = twoDigits(name, 4);
  int day = twoDigits(name, 6);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool isMonthlyTableName(const std::string& name, const char* prefix) {
  if (!isTableShape(name, prefix)) return false;
  int month = twoDigits(name, 4);
  return month >= 1 && month <= 12;
}

std::string monthlyTableName(const NetworkView& network, const std::string& bareName,
                             const platform::DateTime& today) {
  const char* prefix = sameName(bareName.substr(0, 4), "COND") ? "CONM" : "SUBM";
  std::string mm = bareName.size() >= 6 ? bareName.substr(4, 2) : std::string("00");
  int month = (isDigit(mm[0]) && isDigit(mm[1])) ? twoDigits(mm, 0) : 0;
  int year = today.year - (month > today.month ? 1 : 0);
  return format("%s%s%s%02d.DAT", network.directory.c_str(), prefix, mm.c_str(),
                ((year % 100) + 100) % 100);
}

std::string currentMonthlySubTypeName(const platform::DateTime& today) {
  return format("SUBM%02d%02d.DAT", today.month, ((today.year % 100) + 100) % 100);
}

std::string currentMonthlySystemName(const platform::DateTime& today) {
  return format("CONM%02d%02d.DAT", today.month, ((today.year % 100) + 100) % 100);
}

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

std::vector<std::string> recentDays(platform::Platform& os, const platform::DateTime& today,
                                    int daysLogged) {
  int count = daysLogged > 0 ? daysLogged : kDefaultDaysLogged;
  platform::DateTime noon = today;
  noon.hour = 12;
  noon.minute = 0;
  noon.second = 0;
  int64_t base = os.toEpochSeconds(noon);
  std::vector<std::string> days;
  days.reserve(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    platform::DateTime d = os.fromEpochSeconds(base - int64_t{86400} * (k + 1));
    days.push_back(format("%02d%02d", d.month, d.day));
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

  deleteOldMonthlyTables(os, network, kSubTypes, currentMonthlySubTypeName(today), today);
  deleteOldMonthlyTables(os, network, kSystems, currentMonthlySystemName(today), today);

  if (!rolledUp) return;
  std::vector<std::string> days = recentDays(os, today, daysLogged);
  pruneDailyReports(os, network, kSubTypes.daily, days);
  pruneDailyReports(os, network, kSystems.daily, days);
}

}  // namespace tarvelin
