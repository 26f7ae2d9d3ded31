// Every name of a traffic statistics file, built and read back in one place.
//
// A statistics file is named <prefix><four digits><extension>, 8.3:
//   SUBDmmdd  a day's sub-type table        CONDmmdd  a day's system table
//   SUBMmmyy  a month's sub-type table      CONMmmyy  a month's system table
// with mm the month (01-12), dd the day of month (01-31) and yy the year's
// last two digits. The extension says what the file holds:
//   .DAT  the table                          .LOG  its plain-text report
//   .DA$  a table being written (temporary)  .LO$  a report being written
//   .DA%  a daily table merged into its month, waiting to be settled
//   .DA!  a day's table written whole, put in place once the run's save
//         is committed (daily_tables.h)
// The sibling names (report, temporary file, marker) replace the end of the
// name, so they hold for a full path as well as for a bare name. The host's
// file system finds names without regard to case; names read back are
// matched the same way (equalsIgnoringCase, common/ascii.h), and names built
// here are upper case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tarvelin {

enum class TableKind { SubType, System };
enum class TableScope { Daily, Monthly };

// Which of the four tables a name belongs to.
struct TableName {
  TableKind kind = TableKind::SubType;
  TableScope scope = TableScope::Daily;
  bool operator==(const TableName&) const = default;
};

enum class StatsFileType {
  Table,            // .DAT
  Report,           // .LOG
  TableTemporary,   // .DA$
  ReportTemporary,  // .LO$
  MergedMarker,     // .DA%
  PairedTable,      // .DA!
};

// A statistics file name taken apart.
struct StatsFileName {
  TableName table;
  int month = 0;      // 1..12
  int dayOrYear = 0;  // daily: the day of month, 1..31; monthly: the year's last two digits
  StatsFileType type = StatsFileType::Table;
  bool operator==(const StatsFileName&) const = default;
};

// The four letters that begin the names of a table: SUBD, SUBM, COND, CONM.
std::string_view tablePrefix(TableName table);

// The table of a name from its first four letters alone, without regard to
// case; none when they are not one of the four prefixes.
std::optional<TableName> tableNameKind(std::string_view bareName);

// Reads a bare name, without regard to case: twelve characters, a prefix,
// four digits naming a month 01-12 and, for a daily name, a day 01-31, and
// one of the six extensions. None for any other name.
std::optional<StatsFileName> parseStatsFileName(std::string_view bareName);

// The name of `name` in `directory` (empty, or ending in a separator).
std::string statsFileName(const std::string& directory, const StatsFileName& name);

// A day's table: SUBDmmdd.DAT or CONDmmdd.DAT in `directory`.
std::string dailyTableName(const std::string& directory, TableKind kind, int month, int day);

// A month's table, SUBMmmyy.DAT or CONMmmyy.DAT in `directory`, for the
// month of the year `year` given in full; yy is its last two digits, so
// names stay 8.3 in every century (2000 gives 00).
std::string monthlyTableName(const std::string& directory, TableKind kind, int month, int year);

// The year whose month a day of month `dayMonth` is rolled up into on the
// date `today`: today's year, less one when the day's month lies after
// today's month (a December day rolled up in January belongs to the year
// before).
int monthYearOfDay(int dayMonth, const platform::DateTime& today);

// The years that names read back belong to, as of the date `reference`. A
// daily name carries no year: it lies in the year before the reference date
// when its month and day come after the reference date's. A monthly name
// carries two digits: its year is the latest one with those digits that is
// not after the reference year.
int yearOfDailyName(int month, int day, const platform::DateTime& reference);
int yearOfMonthlyName(int twoDigits, const platform::DateTime& reference);

// The year of a statistics file as its last-write date tells it, for a clock
// that may step back. A run writes a day's table on that day (or just after
// midnight, when the run began before), and a month's table in that month or
// the next, so the file date, not today, knows the year: a SUBD0101.DAT
// written on 1 January 2027 is of 2027 even when the clock has stepped back
// into 2026. The name's day may also come one day after the file date: the
// table was written just after midnight by a node whose clock runs ahead of
// this one's (so a month's table dated the 31st of December may be of the
// next year's January). A file date more than a year after today is not
// trusted (a clock reset by years, a file copied in), nor is one that fits
// no date the name can mean: for a day, a date within a day of that day
// this year, last year or next year; for a month, a year among those three.
// The year then comes from today, by monthYearOfDay for a day and
// yearOfMonthlyName for a month; so it does with no file date.
bool isTrustedFileDate(const platform::DateTime& fileDate, const platform::DateTime& today);
// Whether the day of `a` comes after the day of `b` (times of day aside).
bool isDayAfterDate(const platform::DateTime& a, const platform::DateTime& b);
int yearOfDailyFile(int month, int day, const std::optional<platform::DateTime>& fileDate,
                    const platform::DateTime& today);
int yearOfMonthlyFile(int twoDigits, const std::optional<platform::DateTime>& fileDate,
                      const platform::DateTime& today);
// Whether a table bearing today's daily name is a year old by its fitting
// file date (a network silent for a year, a clock set back a year): it is
// then an earlier day of its own, rolled up before today's posts are
// counted, never counted into.
bool isYearOldTodaysTable(const std::optional<platform::DateTime>& fileDate, const platform::DateTime& today);
// Whether a daily file's day, or a monthly file's month, in the year above,
// lies after today: such a file is left alone (not merged, pruned, reported
// or deleted) until its date has come.
bool isDayAfterToday(int month, int day, const std::optional<platform::DateTime>& fileDate,
                     const platform::DateTime& today);
bool isMonthAfterToday(int month, int twoDigits, const std::optional<platform::DateTime>& fileDate,
                       const platform::DateTime& today);

// The search pattern for every name of one table and type in `directory`:
// "NET/SUBD*.DAT", "NET/CONM*.DA$", ...
std::string statsFilePattern(const std::string& directory, TableName table, StatsFileType type);
// The same for one type of every table ("NET/*.DA!"): one listing where
// each table's would take four.
std::string statsFilePattern(const std::string& directory, StatsFileType type);

// A table's report: the name with its last four characters replaced by
// ".LOG" (SUBD0305.LOG for SUBD0305.DAT).
std::string reportName(const std::string& tableName);

// The temporary file beside `path`: the name with its last character
// replaced by '$' (SUBD0305.DA$ for SUBD0305.DAT, SUBM0395.LO$ for
// SUBM0395.LOG).
std::string temporaryName(const std::string& path);

// The marker of a daily table merged into its month: the daily table itself,
// renamed with its last character replaced by '%' (SUBD0314.DA% for
// SUBD0314.DAT).
std::string mergedMarkerName(const std::string& dailyName);

// A day's table written whole, waiting for the save's commit:
// COND0305.DA! for COND0305.DAT.
std::string pairedTableName(const std::string& dailyName);

// Whether a name ends in ".LOG", without regard to case.
bool hasReportExtension(std::string_view name);

}  // namespace tarvelin
