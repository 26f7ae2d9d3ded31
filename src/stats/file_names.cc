#include "stats/file_names.h"

#include <algorithm>
#include <array>

#include "common/ascii.h"
#include "common/format.h"

namespace tarvelin {

namespace {

struct Prefix {
  const char* text;
  TableName table;
};

// Each text must be exactly four characters, because tableNameKind compares it with the first four
// of a name.
constexpr std::array<Prefix, 4> kPrefixes{{
    {"SUBD", {TableKind::SubType, TableScope::Daily}},
    {"SUBM", {TableKind::SubType, TableScope::Monthly}},
    {"COND", {TableKind::System, TableScope::Daily}},
    {"CONM", {TableKind::System, TableScope::Monthly}},
}};

struct Extension {
  const char* text;
  StatsFileType type;
};

constexpr std::array<Extension, 6> kExtensions{{
    {".DAT", StatsFileType::Table},
    {".LOG", StatsFileType::Report},
    {".DA$", StatsFileType::TableTemporary},
    {".LO$", StatsFileType::ReportTemporary},
    {".DA%", StatsFileType::MergedMarker},
    {".DA!", StatsFileType::PairedTable},
}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Checks nothing itself: the caller has made sure that both characters exist and are digits. In
// SUBD0314.DAT, position 4 gives 3 and position 6 gives 14.
int twoDigits(std::string_view s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

const char* extensionText(StatsFileType type) {
  for (const Extension& e : kExtensions) {
    if (e.type == type) return e.text;
  }
  return "";
}

// The two-digit form of a year: its last two digits, also for a year
// before 0.
int yearDigits(int year) { return ((year % 100) + 100) % 100; }

}  // namespace

std::string_view tablePrefix(TableName table) {
  for (const Prefix& p : kPrefixes) {
    if (p.table == table) return p.text;
  }
  return "";
}

std::optional<TableName> tableNameKind(std::string_view bareName) {
  if (bareName.size() < 4) return std::nullopt;
  for (const Prefix& p : kPrefixes) {
    if (equalsIgnoringCase(bareName.substr(0, 4), p.text)) return p.table;
  }
  return std::nullopt;
}

std::optional<StatsFileName> parseStatsFileName(std::string_view bareName) {
  // The exact length makes every fixed position read below valid.
  if (bareName.size() != 12) return std::nullopt;
  std::optional<TableName> table = tableNameKind(bareName);
  if (!table) return std::nullopt;
  for (size_t i = 4; i < 8; ++i) {
    if (!isDigit(bareName[i])) return std::nullopt;
  }
  StatsFileName name;
  name.table = *table;
  name.month = twoDigits(bareName, 4);
  name.dayOrYear = twoDigits(bareName, 6);
  if (name.month < 1 || name.month > 12) return std::nullopt;
  // Only a daily name is held to 1-31; for a monthly name these digits are a year, and 00 to 99
  // all pass.
  if (table->scope == TableScope::Daily && (name.dayOrYear < 1 || name.dayOrYear > 31)) {
    return std::nullopt;
  }
  for (const Extension& e : kExtensions) {
    if (equalsIgnoringCase(bareName.substr(8), e.text)) {
      name.type = e.type;
      return name;
    }
  }
  return std::nullopt;
}

std::string statsFileName(const std::string& directory, const StatsFileName& name) {
  // The two-digit fields are a minimum width, so a number above 99 would lengthen the name;
  // monthlyTableName therefore cuts the year down first.
  return format("%s%s%02d%02d%s", directory.c_str(), std::string(tablePrefix(name.table)).c_str(),
                name.month, name.dayOrYear, extensionText(name.type));
}

std::string dailyTableName(const std::string& directory, TableKind kind, int month, int day) {
  return statsFileName(directory, {{kind, TableScope::Daily}, month, day, StatsFileType::Table});
}

std::string monthlyTableName(const std::string& directory, TableKind kind, int month, int year) {
  return statsFileName(directory,
                       {{kind, TableScope::Monthly}, month, yearDigits(year), StatsFileType::Table});
}

int monthYearOfDay(int dayMonth, const platform::DateTime& today) {
  // Only months are compared. On 5 March 1995, a day of December goes to 1994, but 14 March stays
  // in 1995, where yearOfDailyName would say 1994.
  return today.year - (dayMonth > today.month ? 1 : 0);
}

int yearOfDailyName(int month, int day, const platform::DateTime& reference) {
  bool later = month > reference.month || (month == reference.month && day > reference.day);
  return later ? reference.year - 1 : reference.year;
}

int yearOfMonthlyName(int twoDigits, const platform::DateTime& reference) {
  // Tries the reference's own century first. With a reference in 2003, 95 gives 2095, which is too
  // late and becomes 1995, while 03 stays 2003.
  int year = reference.year / 100 * 100 + twoDigits;
  return year > reference.year ? year - 100 : year;
}

namespace {
// Dates compared field by field, year first.
long dayKey(int year, int month, int day) { return (static_cast<long>(year) * 13 + month) * 32 + day; }
}  // namespace

bool isTrustedFileDate(const platform::DateTime& fileDate, const platform::DateTime& today) {
  // The limit is inclusive and bounds only the future: on 14 March 1995, dates up to 14 March 1996
  // pass, and so does any older one.
  return dayKey(fileDate.year, fileDate.month, fileDate.day) <= dayKey(today.year + 1, today.month, today.day);
}

bool isDayAfterDate(const platform::DateTime& a, const platform::DateTime& b) {
  return dayKey(a.year, a.month, a.day) > dayKey(b.year, b.month, b.day);
}

namespace {
// The calendar day after `date` (the time of day is not kept).
platform::DateTime nextDay(const platform::DateTime& date) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  // The clamp keeps the index inside the array should a date come with a month outside 1-12.
  const int days = date.month == 2 && leap ? 29 : kDays[static_cast<size_t>(std::clamp(date.month, 1, 12) - 1)];
  platform::DateTime next;
  next.year = date.year;
  next.month = date.month;
  next.day = date.day + 1;
  // 31 December 1996 becomes day 32, then day 1 of month 13, then 1 January 1997.
  if (next.day > days) {
    next.day = 1;
    if (++next.month > 12) {
      next.month = 1;
      ++next.year;
    }
  }
  return next;
}
}  // namespace

namespace {
bool sameDay(const platform::DateTime& a, const platform::DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Whether a year read from a file date is one a name can mean today: this
// year's, last year's or, for a clock stepped back over the new year, next
// year's. A file date far off (lost: 1980-01-01; a file copied in from
// elsewhere) fits none of them.
bool isNearYear(int year, const platform::DateTime& today) {
  return year >= today.year - 1 && year <= today.year + 1;
}
}  // namespace

int yearOfDailyFile(int month, int day, const std::optional<platform::DateTime>& fileDate,
                    const platform::DateTime& today) {
  // Dated by this clock, a table that another node wrote just after its
  // midnight can carry the day before its name's (that node's clock runs
  // ahead): a name up to one day after the file's date is of the file
  // date's year. A table of that name from a year before would carry a
  // date on or after its day, never the day before it. The date is believed
  // only where it fits the day it names, within a day either way; any other
  // date tells nothing of the year.
  if (fileDate && isTrustedFileDate(*fileDate, today)) {
    const int year = yearOfDailyName(month, day, nextDay(*fileDate));
    const platform::DateTime named{year, month, day};
    const bool fits = sameDay(named, *fileDate) || sameDay(named, nextDay(*fileDate)) ||
                      sameDay(nextDay(named), *fileDate);
    if (fits && isNearYear(year, today)) return year;
  }
  return monthYearOfDay(month, today);
}

int yearOfMonthlyFile(int twoDigits, const std::optional<platform::DateTime>& fileDate,
                      const platform::DateTime& today) {
  // As for a day: the new year's first month table, written by a node whose
  // clock runs ahead, can carry the date of the 31st of December here.
  if (fileDate && isTrustedFileDate(*fileDate, today)) {
    const int year = yearOfMonthlyName(twoDigits, nextDay(*fileDate));
    if (isNearYear(year, today)) return year;
  }
  return yearOfMonthlyName(twoDigits, today);
}

bool isYearOldTodaysTable(const std::optional<platform::DateTime>& fileDate, const platform::DateTime& today) {
  return yearOfDailyFile(today.month, today.day, fileDate, today) < today.year;
}

bool isDayAfterToday(int month, int day, const std::optional<platform::DateTime>& fileDate,
                     const platform::DateTime& today) {
  // The year is settled before comparing. On 5 March 1995 with no file date, 0314 is taken as 1995
  // and lies ahead, while 1231 is taken as 1994 and does not.
  return dayKey(yearOfDailyFile(month, day, fileDate, today), month, day) >
         dayKey(today.year, today.month, today.day);
}

bool isMonthAfterToday(int month, int twoDigits, const std::optional<platform::DateTime>& fileDate,
                       const platform::DateTime& today) {
  // Day 0 on both sides leaves only year and month to compare, so the current month never counts
  // as later.
  return dayKey(yearOfMonthlyFile(twoDigits, fileDate, today), month, 0) > dayKey(today.year, today.month, 0);
}

std::string statsFilePattern(const std::string& directory, TableName table, StatsFileType type) {
  // The star matches more than four digits, so a name found this way still needs
  // parseStatsFileName to prove its form.
  return directory + std::string(tablePrefix(table)) + "*" + extensionText(type);
}

std::string statsFilePattern(const std::string& directory, StatsFileType type) {
  return directory + "*" + extensionText(type);
}

std::string reportName(const std::string& tableName) {
  if (tableName.size() < 4) return tableName + ".LOG";
  return tableName.substr(0, tableName.size() - 4) + ".LOG";
}

std::string temporaryName(const std::string& path) {
  std::string temp = path;
  // Only the last character changes, so a table and its report get different temporary files, .DA$
  // and .LO$. An empty path stays empty, since back() needs a character.
  if (!temp.empty()) temp.back() = '$';
  return temp;
}

std::string pairedTableName(const std::string& dailyName) {
  std::string paired = dailyName;
  if (!paired.empty()) paired.back() = '!';
  return paired;
}

std::string mergedMarkerName(const std::string& dailyName) {
  std::string marker = dailyName;
  if (!marker.empty()) marker.back() = '%';
  return marker;
}

bool hasReportExtension(std::string_view name) {
  // The length test must come first: for a shorter name the subtraction would wrap and substr
  // would throw.
  return name.size() >= 4 && equalsIgnoringCase(name.substr(name.size() - 4), ".LOG");
}

}  // namespace tarvelin
