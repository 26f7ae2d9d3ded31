// The C library's broken-down time and the platform's DateTime, converted
// one way and the other: the part of the clock and the file dates that every
// platform shares (each supplies its own mktime and localtime).
#pragma once

#include <ctime>

#include "platform/platform.h"

namespace tarvelin::platform {

// `t` as a DateTime, its weekday included.
DateTime fromTm(const struct tm& t);

// `local` as a broken-down local time for mktime: the daylight-saving flag
// left for the library to find out.
struct tm tmOf(const DateTime& local);

}  // namespace tarvelin::platform
