// The names of the statistics files: built, read back, their siblings and
// the years they belong to.
#include "stats/file_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "stats/day_protocol.h"

namespace tarvelin {
namespace {

// Builds the names of the statistics files, reads them back and works out the year they belong to,
// mostly from tables of cases whose description is printed on failure. A name is four letters for
// table and scope, two digits for the month, two for the day or the year's last digits, and an
// extension that gives the file's type. Daily names carry no year and monthly ones just two digits
// of it. The later tests therefore settle the year from a reference date, and, where there is one,
// from the file's own date.
constexpr TableName kSubDaily{TableKind::SubType, TableScope::Daily};
constexpr TableName kSubMonthly{TableKind::SubType, TableScope::Monthly};
constexpr TableName kSysDaily{TableKind::System, TableScope::Daily};
constexpr TableName kSysMonthly{TableKind::System, TableScope::Monthly};

TEST(StatsFileNames, DailyAndMonthlyTables) {
  struct Case {
    const char* what;
    std::string built;
    const char* expected;
  };
  // The last number is a day for daily names and a full year for monthlyTableName, which keeps its
  // last two digits: 2026 gives 26 and 2000 gives 00. statsFileName takes the two digits as they
  // are. The directory is put in front unchanged, so it must bring its own slash.
  const Case cases[] = {
      {"sub-types of 5 March", dailyTableName("D/", TableKind::SubType, 3, 5), "D/SUBD0305.DAT"},
      {"systems of 5 March", dailyTableName("D/", TableKind::System, 3, 5), "D/COND0305.DAT"},
      {"sub-types of 12 November", dailyTableName("D/", TableKind::SubType, 11, 12), "D/SUBD1112.DAT"},
      {"systems of 12 November", dailyTableName("D/", TableKind::System, 11, 12), "D/COND1112.DAT"},
      {"a bare daily name", dailyTableName("", TableKind::SubType, 1, 31), "SUBD0131.DAT"},
      {"March 2026", monthlyTableName("", TableKind::SubType, 3, 2026), "SUBM0326.DAT"},
      {"December 1995", monthlyTableName("", TableKind::System, 12, 1995), "CONM1295.DAT"},
      {"a year of the new century", monthlyTableName("N/", TableKind::System, 1, 2000), "N/CONM0100.DAT"},
      {"a report", statsFileName("", {kSubDaily, 3, 14, StatsFileType::Report}), "SUBD0314.LOG"},
      {"a table's temporary file", statsFileName("", {kSysMonthly, 3, 95, StatsFileType::TableTemporary}),
       "CONM0395.DA$"},
      {"a report's temporary file", statsFileName("", {kSubMonthly, 3, 95, StatsFileType::ReportTemporary}),
       "SUBM0395.LO$"},
      {"a merged day's marker", statsFileName("X/", {kSysDaily, 12, 31, StatsFileType::MergedMarker}),
       "X/COND1231.DA%"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected) << c.what;
}

TEST(StatsFileNames, TheMonthADayIsRolledUpInto) {
  // The month digits of the daily name itself, then the year's last two
  // digits: today's year, less one when the day's month lies after today's.
  struct Case {
    const char* what;
    const char* daily;
    int year, month;
    const char* monthly;
  };
  // The day of the month plays no part: the 20th of March, taken on the 15th, still goes to March
  // of the same year. A month after today's goes back one year, so December taken in November 2026
  // becomes 1225, and December taken in January 2000 becomes 1299.
  for (const Case& c : {Case{"the day before", "SUBD0314.DAT", 1995, 3, "SUBM0395.DAT"},
                        Case{"December on New Year's Day", "SUBD1231.DAT", 1995, 1, "SUBM1294.DAT"},
                        Case{"a year of this century", "COND0305.DAT", 2026, 3, "CONM0326.DAT"},
                        Case{"December before the year 2000", "COND1231.DAT", 2000, 1, "CONM1299.DAT"},
                        Case{"January of 2000", "SUBD0101.DAT", 2000, 1, "SUBM0100.DAT"},
                        Case{"a month before the year's turn", "SUBD1201.DAT", 2026, 11, "SUBM1225.DAT"},
                        Case{"the month before", "SUBD0228.DAT", 2026, 3, "SUBM0226.DAT"},
                        Case{"a later day of this month", "subd0320.dat", 1995, 3, "SUBM0395.DAT"}}) {
    // Parsed separately first, so that a name that cannot be read is told apart from a wrong year.
    // The ASSERT also ends the test before an empty optional could be used.
    std::optional<StatsFileName> day = parseStatsFileName(c.daily);
    ASSERT_TRUE(day) << c.what;
    // A day's files with no file date: its month's year comes from today.
    std::optional<DayFiles> files = dayFilesOf("N/", c.daily, platform::DateTime{c.year, c.month, 15});
    ASSERT_TRUE(files) << c.what;
    EXPECT_EQ(files->monthly, std::string("N/") + c.monthly) << c.what;
  }
}

TEST(StatsFileNames, ReadingNamesBack) {
  struct Case {
    const char* what;
    const char* name;
    std::optional<StatsFileName> expected;
  };
  using T = StatsFileType;
  // The whole name has to fit, in any letter case and without a directory. The last two digits are
  // judged by scope: a daily table needs a day from 1 to 31, a monthly one also takes 00 and 99 as
  // years. The month must lie between 1 and 12 for both.
  const Case cases[] = {
      {"a daily sub-type table", "SUBD0314.DAT", StatsFileName{kSubDaily, 3, 14, T::Table}},
      {"a daily system report", "COND1231.LOG", StatsFileName{kSysDaily, 12, 31, T::Report}},
      {"a monthly table of 2000", "CONM0100.DAT", StatsFileName{kSysMonthly, 1, 0, T::Table}},
      {"a monthly report", "SUBM1294.LOG", StatsFileName{kSubMonthly, 12, 94, T::Report}},
      {"a table's temporary file", "SUBM0395.DA$", StatsFileName{kSubMonthly, 3, 95, T::TableTemporary}},
      {"a report's temporary file", "COND0305.LO$", StatsFileName{kSysDaily, 3, 5, T::ReportTemporary}},
      {"a merged day's marker", "SUBD0314.DA%", StatsFileName{kSubDaily, 3, 14, T::MergedMarker}},
      {"lower case", "subd0314.dat", StatsFileName{kSubDaily, 3, 14, T::Table}},
      {"mixed case", "CoNm1295.Log", StatsFileName{kSysMonthly, 12, 95, T::Report}},
      {"a monthly year digit pair of 99", "SUBM0199.DAT", StatsFileName{kSubMonthly, 1, 99, T::Table}},
      {"not a prefix of the four", "SUBX0305.DAT", std::nullopt},
      {"letters for digits", "SUBD12AB.DAT", std::nullopt},
      {"a name of four letters", "SUBDX.DAT", std::nullopt},
      {"five digits", "SUBD03145.DAT", std::nullopt},
      {"nine digits of a three-digit year", "CONM12126.DAT", std::nullopt},
      {"month 00", "SUBD0010.DAT", std::nullopt},
      {"month 13", "SUBM1395.DAT", std::nullopt},
      {"day 00", "SUBD0300.DAT", std::nullopt},
      {"day 32", "COND0132.DAT", std::nullopt},
      {"day 99", "SUBD1399.DAT", std::nullopt},
      {"another extension", "SUBD0314.NET", std::nullopt},
      {"an extension without its dot", "SUBD0314XDAT", std::nullopt},
      {"a packet file", "P1.NET", std::nullopt},
      {"a full path", "N/SUBD0314.DAT", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseStatsFileName(c.name), c.expected) << c.what;
}

// Building and reading must be inverses of each other for each pairing of table and file type,
// also for pairings the other tests do not use, such as the marker of a monthly table.
TEST(StatsFileNames, EveryBuiltNameReadsBackAsItsParts) {
  for (TableName table : {kSubDaily, kSubMonthly, kSysDaily, kSysMonthly}) {
    for (StatsFileType type : {StatsFileType::Table, StatsFileType::Report, StatsFileType::TableTemporary,
                               StatsFileType::ReportTemporary, StatsFileType::MergedMarker}) {
      for (int month : {1, 9, 10, 12}) {
        // Values that are valid both as a day and as a year, so one list serves both scopes. They
        // include 31 September, which shows that the day is not checked against the length of its
        // month.
        for (int second : {1, 7, 31}) {
          StatsFileName parts{table, month, second, type};
          std::string name = statsFileName("", parts);
          // Four letters, four digits and a dot with three characters make 12, so single-digit
          // months and days must be padded with a zero.
          EXPECT_EQ(name.size(), 12u) << name;
          EXPECT_EQ(parseStatsFileName(name), parts) << name;
        }
      }
    }
  }
}

TEST(StatsFileNames, TableFromTheFirstFourLettersInAnyCase) {
  struct Case {
    const char* what;
    const char* name;
    std::optional<TableName> expected;
  };
  // The first four letters decide and the rest is not looked at: "CoNdX" counts as a daily system
  // table here, although it would not read back as a full file name.
  const Case cases[] = {
      {"daily sub-types", "SUBD0305.DAT", kSubDaily},
      {"monthly systems in lower case", "conm0325.dat", kSysMonthly},
      {"monthly sub-types in mixed case", "SubM1294.DAT", kSubMonthly},
      {"daily systems, any name after", "CoNdX", kSysDaily},
      {"three letters", "SUB", std::nullopt},
      {"another fourth letter", "SUBX0305.DAT", std::nullopt},
      {"a packet file", "P1.NET", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tableNameKind(c.name), c.expected) << c.what;
  // The way back from a table to its letters gives capitals, whatever case a name was found in.
  EXPECT_EQ(tablePrefix(kSubDaily), "SUBD");
  EXPECT_EQ(tablePrefix(kSubMonthly), "SUBM");
  EXPECT_EQ(tablePrefix(kSysDaily), "COND");
  EXPECT_EQ(tablePrefix(kSysMonthly), "CONM");
}

TEST(StatsFileNames, SiblingNamesAndPatterns) {
  struct Case {
    const char* what;
    std::string built;
    const char* expected;
  };
  // Siblings differ in the extension alone, and the directory stays as it is. A temporary file
  // replaces the last letter with a dollar sign, so the table's DA$ and the report's LO$ never
  // collide. In a pattern a star stands where the digits would, so a match may still be a name
  // that does not parse.
  const Case cases[] = {
      {"a daily report", reportName("N/SUBD0305.DAT"), "N/SUBD0305.LOG"},
      {"a monthly report", reportName("CONM0395.DAT"), "CONM0395.LOG"},
      {"a table's temporary file", temporaryName("N/SUBD0305.DAT"), "N/SUBD0305.DA$"},
      {"a report's temporary file", temporaryName("SUBM0395.LOG"), "SUBM0395.LO$"},
      {"a merged day's marker", mergedMarkerName("N/SUBD0314.DAT"), "N/SUBD0314.DA%"},
      {"the daily tables of sub-types", statsFilePattern("N/", kSubDaily, StatsFileType::Table), "N/SUBD*.DAT"},
      {"the markers of systems", statsFilePattern("N/", kSysDaily, StatsFileType::MergedMarker), "N/COND*.DA%"},
      {"the monthly temporary tables", statsFilePattern("", kSysMonthly, StatsFileType::TableTemporary),
       "CONM*.DA$"},
      {"the daily reports", statsFilePattern("N/", kSubDaily, StatsFileType::Report), "N/SUBD*.LOG"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected) << c.what;

  // Just the ending counts, in any case: SUBDANY.Log passes without any digits, while "LOG" fails
  // for lack of the dot.
  EXPECT_TRUE(hasReportExtension("SUBD0305.LOG"));
  EXPECT_TRUE(hasReportExtension("dir/subd0305.log"));
  EXPECT_TRUE(hasReportExtension("SUBDANY.Log"));
  EXPECT_FALSE(hasReportExtension("SUBD0305.DAT"));
  EXPECT_FALSE(hasReportExtension("LOG"));
}

TEST(StatsFileNames, YearsOfNamesReadBack) {
  struct Case {
    const char* what;
    int got, expected;
  };
  // 15 March 2026 lies inside a month, which lets the cases below fall on both sides of the day as
  // well as of the month.
  const platform::DateTime ref{2026, 3, 15};
  // The three functions draw the line differently. A daily name goes back a year when its day lies
  // after today, so 16 March is 2025. The month a day is rolled up into looks at the month alone,
  // so March stays 2026 and April is 2025. A monthly name changes century when its digits pass
  // this year's: 26 is 2026, 27 is 1927.
  const Case cases[] = {
      {"a day of this year", yearOfDailyName(3, 14, ref), 2026},
      {"today", yearOfDailyName(3, 15, ref), 2026},
      {"a later day of this month", yearOfDailyName(3, 16, ref), 2025},
      {"a later month", yearOfDailyName(12, 31, ref), 2025},
      {"January 1st", yearOfDailyName(1, 1, ref), 2026},
      {"a month of this year", yearOfMonthlyName(26, ref), 2026},
      {"a month of an earlier year", yearOfMonthlyName(25, ref), 2025},
      {"a month of the century before", yearOfMonthlyName(95, ref), 1995},
      {"digits that would be a later year", yearOfMonthlyName(27, ref), 1927},
      {"the year 2000", yearOfMonthlyName(0, ref), 2000},
      {"a day rolled up into this year's month", monthYearOfDay(3, ref), 2026},
      {"a day rolled up into last year's month", monthYearOfDay(4, ref), 2025},
      {"January rolled up in March", monthYearOfDay(1, ref), 2026},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(StatsFileNames, YearsOfDailyFilesByTheirDates) {
  struct Case {
    const char* what;
    int month, day;
    // No value means that the file's date could not be had, which leaves the name and today's date
    // to decide.
    std::optional<platform::DateTime> fileDate;
    platform::DateTime today;
    int year;
    bool afterToday;
  };
  // The last second of 22 December: the 23rd is still a day ahead here, while another node may
  // already be writing it.
  const platform::DateTime dec22{2026, 12, 22, 23, 59, 59};
  // A file date on the name's day, or on the day before it, settles the year: 22 December 2025
  // under the name of the 23rd gives 2025, and 31 December 2026 under 1 January gives 2027. Where
  // the date does not fit, today's year is taken even for a later day, so the 23rd without a date
  // is 2026 and lies after today. yearOfDailyName would go back a year there.
  const Case cases[] = {
      {"written on its day", 12, 22, platform::DateTime{2026, 12, 22, 12}, dec22, 2026, false},
      {"written on its day, clock stepped back a day", 12, 23, platform::DateTime{2026, 12, 23, 0, 0, 1}, dec22,
       2026, true},
      // Another node's clock runs ahead: its table of the 23rd, dated by
      // this clock, was written on the 22nd.
      {"dated the day before its name", 12, 23, platform::DateTime{2026, 12, 22, 23, 59, 58}, dec22, 2026, true},
      {"dated the day before its name, over the new year", 1, 1, platform::DateTime{2026, 12, 31, 23, 59, 58},
       dec22, 2027, true},
      // No table of the 24th is written on the 22nd: the date tells nothing.
      {"dated two days before its name: the year is today's", 12, 24, platform::DateTime{2026, 12, 22, 9}, dec22,
       2026, true},
      {"dated the day after its name", 12, 21, platform::DateTime{2026, 12, 22, 0, 0, 5}, dec22, 2026, false},
      {"last year's, dated the day before its name", 12, 23, platform::DateTime{2025, 12, 22, 23, 59, 58}, dec22,
       2025, false},
      // A lost date (the FAT epoch) fits no day of the name's.
      {"a lost file date", 3, 1, platform::DateTime{1980, 1, 1}, dec22, 2026, false},
      {"a lost file date, a later day", 12, 23, platform::DateTime{1980, 1, 1}, dec22, 2026, true},
      {"a report written the day after", 12, 21, platform::DateTime{2026, 12, 22, 8}, dec22, 2026, false},
      {"last year's, written in it", 12, 23, platform::DateTime{2025, 12, 23, 18}, dec22, 2025, false},
      {"no file date", 12, 23, std::nullopt, dec22, 2026, true},
      {"a file date years ahead is not trusted", 12, 21, platform::DateTime{2031, 12, 21}, dec22, 2026, false},
  };
  for (const Case& c : cases) {
    // Both answers come from the same inputs and have to agree: 23 December is past when its year
    // comes out as 2025 and ahead when it comes out as 2026.
    EXPECT_EQ(yearOfDailyFile(c.month, c.day, c.fileDate, c.today), c.year) << c.what;
    EXPECT_EQ(isDayAfterToday(c.month, c.day, c.fileDate, c.today), c.afterToday) << c.what;
  }
}

TEST(StatsFileNames, TodaysNameAYearOld) {
  // A table written today would be called 0305, and so was the one of 5 March 2026. With no year
  // in the name, the file's date is what tells them apart.
  const platform::DateTime today{2027, 3, 5, 12};
  EXPECT_TRUE(isYearOldTodaysTable(platform::DateTime{2026, 3, 5, 18}, today));
  // A run that starts on the 5th and ends after midnight saves under the 5th, so a date just into
  // the next day still belongs to last year's table.
  EXPECT_TRUE(isYearOldTodaysTable(platform::DateTime{2026, 3, 6, 0, 0, 3}, today));
  EXPECT_FALSE(isYearOldTodaysTable(platform::DateTime{2027, 3, 5, 0, 0, 1}, today));
  EXPECT_FALSE(isYearOldTodaysTable(platform::DateTime{2027, 3, 4, 23, 59, 58}, today));  // a node ahead
  EXPECT_FALSE(isYearOldTodaysTable(platform::DateTime{1980, 1, 1}, today));               // no date to go by
  EXPECT_FALSE(isYearOldTodaysTable(std::nullopt, today));
  // New Year's Day, and a node ahead that wrote it on New Year's Eve.
  EXPECT_FALSE(isYearOldTodaysTable(platform::DateTime{2026, 12, 31, 23, 59, 59}, platform::DateTime{2027, 1, 1}));
  // Dated in 2026 like the case above, yet a full year old and not a few seconds. Comparing the
  // years alone could not tell the two apart.
  EXPECT_TRUE(isYearOldTodaysTable(platform::DateTime{2026, 1, 1, 9}, platform::DateTime{2027, 1, 1}));
}

TEST(StatsFileNames, YearsOfMonthlyFilesByTheirDates) {
  struct Case {
    const char* what;
    int month, twoDigits;
    std::optional<platform::DateTime> fileDate;
    int year;
    bool afterToday;
  };
  // The last second of 2026, when a node whose clock is slightly ahead is already in January 2027.
  const platform::DateTime newYearsEve{2026, 12, 31, 23, 59, 59};
  // The digits 27 show what the file's date is for: dated New Year's Eve they mean 2027, a month
  // still to come, and with no date they fall back to 1927. A lost date of 1980 does not carry 26
  // away from 2026.
  const Case cases[] = {
      {"this month's", 12, 26, platform::DateTime{2026, 12, 31, 12}, 2026, false},
      // The new year's first table, written by a node ahead of this clock.
      {"next year's January, dated New Year's Eve", 1, 27, platform::DateTime{2026, 12, 31, 23, 59, 58}, 2027, true},
      {"a January of this year", 1, 26, platform::DateTime{2026, 2, 1, 9}, 2026, false},
      {"no file date", 1, 27, std::nullopt, 1927, false},
      {"a lost file date", 12, 26, platform::DateTime{1980, 1, 1}, 2026, false},
  };
  for (const Case& c : cases) {
    // The year follows from the digits and the dates alone. The month is needed just for the
    // second question, whether the table lies ahead of today.
    EXPECT_EQ(yearOfMonthlyFile(c.twoDigits, c.fileDate, newYearsEve), c.year) << c.what;
    EXPECT_EQ(isMonthAfterToday(c.month, c.twoDigits, c.fileDate, newYearsEve), c.afterToday) << c.what;
  }
}

}  // namespace
}  // namespace tarvelin
