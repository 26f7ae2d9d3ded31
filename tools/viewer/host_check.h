// `tarvelin-stats check [BBSDIR] .N`: reads what a run of `tarvelin .N` in
// BBSDIR would read, through the meter's own rules (host/host_setup, the
// settings section read-only, the platform's start plan, the packet chain),
// changes nothing, and says what the run would do and what would go wrong.
#pragma once

#include <ostream>
#include <string>

#include "platform/platform.h"

namespace tarvelin::viewer {

// The exit codes of check; the highest that applies is returned.
enum CheckCode : int {
  kCheckHealthy = 0,           // the run would hand off and keep its statistics
  kCheckSettingsMisread = 9,   // a KOVA.INI line is not read as written: another setting is in force
  kCheckStatisticsLost = 10,   // the run hands off, but meters nothing or loses its tables
  kCheckMailStops = 11,        // the run would end with exit code 1, without the hand-off
  kCheckNoProcessor = 12,      // NETWRK1.EXE would not start: the run exits with 255
  kCheckWrongArgument = 13,    // the argument is no ".N": the run meters and hands off what it reads instead
};

// Checks the host in `bbsDirectory` (the current directory when empty) for
// the argument `argument` (".N"). The report goes to `out`, one problem line
// each to `err`. `bbsDirectory` becomes the current directory.
int checkHost(platform::Platform& os, const std::string& bbsDirectory, const std::string& argument,
              std::ostream& out, std::ostream& err);

}  // namespace tarvelin::viewer
