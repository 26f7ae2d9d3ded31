// The roll-up at the start of every run with traffic logging on: every
// earlier day's tables are reported, added into the tables of the month they
// belong to and deleted; the tables of months other than the current one are
// deleted; and only the last DAYS_LOGGED days of daily reports are kept.
// Monthly reports are never deleted. Days that an interrupted roll-up left
// marked as merged are settled first (their month's table put in place, its
// report rewritten), then temporary files that an interrupted write left
// behind are removed. Everything happens on files in the selected network's
// directory; no table stays in memory.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "run/network_view.h"
#include "platform/platform.h"
#include "stats/traffic_records.h"

namespace tarvelin {

// How many days of daily reports are kept when DAYS_LOGGED is not above 0.
inline constexpr int kDefaultDaysLogged = 7;

// `daysLogged` is the DAYS_LOGGED setting of the run.
void rollUpTraffic(platform::Platform& os, const NetworkView& network, int daysLogged);

// The full name, in the network directory, of the monthly table that the
// daily table `bareName` (SUBD1231.DAT or COND1231.DAT) belongs to, as
// "%sSUBM%s%02d.DAT" / "%sCONM%s%02d.DAT": the month digits of the daily name
// itself, then the year's last two digits. The year is today's, less one when
// the day's month lies after today's month (a December day rolled up in
// January belongs to the year before): SUBM1294.DAT on 1 January 1995,
// SUBM0326.DAT for March 2026. Names stay 8.3 in every century.
std::string monthlyTableName(const NetworkView& network, const std::string& bareName,
                             const platform::DateTime& today);

// The current month's table names (bare): SUBMmmyy.DAT and CONMmmyy.DAT.
std::string currentMonthlySubTypeName(const platform::DateTime& today);
std::string currentMonthlySystemName(const platform::DateTime& today);

// What a merge does with the month's new table once it is written whole.
enum class MonthWrite {
  Replace,  // renames it over the month's table at once
  Stage,    // leaves it in the month's temporary file (temporaryName), for
            // the roll-up to rename in step with marking the day as merged
};

// Add a day's records into the month's table (created when missing), which
// is written back sorted, keys unique. True when the day's counts are in the
// monthly table, or with MonthWrite::Stage in the month's temporary file; on
// false the monthly file is as it was and no temporary file is left.
bool mergeMonthlySubTypes(platform::Platform& os, const NetworkView& network,
                          const std::string& dailyFullName, std::span<const SubTrafficRecord> daily,
                          const platform::DateTime& today, MonthWrite how = MonthWrite::Replace);
bool mergeMonthlySystems(platform::Platform& os, const NetworkView& network,
                         const std::string& dailyFullName, std::span<const SystemTrafficRecord> daily,
                         const platform::DateTime& today, MonthWrite how = MonthWrite::Replace);

// The "mmdd" texts of the `daysLogged` days before today, yesterday first; a
// setting not above 0 counts as kDefaultDaysLogged. Each day is counted back
// from today's noon, so a 23- or 25-hour day at a clock change neither skips
// nor repeats a date.
std::vector<std::string> recentDays(platform::Platform& os, const platform::DateTime& today,
                                    int daysLogged);

// The marker of a daily table merged into a month's table that may still
// wait in its temporary file: the daily table itself, renamed with its last
// character replaced by '%' (SUBD0314.DA% for SUBD0314.DAT). See
// rollUpTraffic in rollup.cc.
std::string mergedMarkerName(const std::string& dailyName);

// Whether a bare name is a daily table of the prefix (SUBD or COND): the
// prefix, four digits naming a month 01-12 and a day 01-31, then .DAT, all
// without regard to case. Anything else found by the scans is left alone.
bool isDailyTableName(const std::string& name, const char* prefix);
// Whether a bare name is a monthly table of the prefix (SUBM or CONM): the
// prefix, four digits of which the first two name a month 01-12, then .DAT.
bool isMonthlyTableName(const std::string& name, const char* prefix);

}  // namespace tarvelin
