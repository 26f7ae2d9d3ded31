// The months' names as dates print them.
#include "common/months.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvelin {
namespace {

struct MonthCase {
  std::string name;
  // Counted from 1 for January; values outside 1 to 12 are valid input here and expect the
  // fallback.
  int month;
  std::string text;
};

class MonthAbbreviation : public ::testing::TestWithParam<MonthCase> {};

TEST_P(MonthAbbreviation, NamesTheMonthOrGivesTheFallback) {
  // Made a std::string so that the characters are compared, not the addresses of two C strings.
  EXPECT_EQ(std::string(monthAbbreviation(GetParam().month, "???")), GetParam().text);
}

// 0 and 13 are the nearest values outside the range. -1 adds a negative number, which a check of
// the upper bound alone would let through.
INSTANTIATE_TEST_SUITE_P(
    Months, MonthAbbreviation,
    ::testing::Values(MonthCase{"January", 1, "Jan"}, MonthCase{"February", 2, "Feb"},
                      MonthCase{"March", 3, "Mar"}, MonthCase{"April", 4, "Apr"},
                      MonthCase{"May", 5, "May"}, MonthCase{"June", 6, "Jun"},
                      MonthCase{"July", 7, "Jul"}, MonthCase{"August", 8, "Aug"},
                      MonthCase{"September", 9, "Sep"}, MonthCase{"October", 10, "Oct"},
                      MonthCase{"November", 11, "Nov"}, MonthCase{"December", 12, "Dec"},
                      MonthCase{"Zero", 0, "???"}, MonthCase{"Thirteen", 13, "???"},
                      MonthCase{"Negative", -1, "???"}),
    [](const ::testing::TestParamInfo<MonthCase>& p) { return p.param.name; });

TEST(Months, TheFallbackIsTheCallersOwn) {
  // An empty fallback must come back empty, not be replaced by some default text.
  EXPECT_STREQ(monthAbbreviation(0, ""), "");
  EXPECT_STREQ(monthAbbreviation(14, "?"), "?");
}

}  // namespace
}  // namespace tarvelin
