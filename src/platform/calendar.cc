/*
 * Shifts between the C library's bases and DateTime's: tm_year 96 with tm_mon 0 is January 1996.
 */
#include "platform/calendar.h"

namespace tarvelin::platform {

DateTime fromTm(const struct tm& t) {
  DateTime d;
  d.year = t.tm_year + 1900;
  d.month = t.tm_mon + 1;
  d.day = t.tm_mday;
  d.hour = t.tm_hour;
  d.minute = t.tm_min;
  d.second = t.tm_sec;
  d.weekday = t.tm_wday;
  return d;
}

struct tm tmOf(const DateTime& local) {
  struct tm t {};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_sec = local.second;
  // A negative flag makes mktime work out daylight saving; zero would assert standard time.
  t.tm_isdst = -1;
  return t;
}

}  // namespace tarvelin::platform
