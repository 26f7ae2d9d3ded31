/*
 * Turns a month number into a table entry, checking the range first: 12 reads entry 11, 13 gives
 * `otherwise`.
 */
#include "common/months.h"

namespace tarvelin {

namespace {
const char* const kMonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

const char* monthAbbreviation(int month, const char* otherwise) {
  return month >= 1 && month <= 12 ? kMonthAbbreviations[month - 1] : otherwise;
}

}  // namespace tarvelin
