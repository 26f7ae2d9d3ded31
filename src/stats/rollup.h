// The roll-up at the start of every run with traffic logging on: every
// earlier day's tables are reported, added into the tables of the month they
// belong to and deleted; the tables of months other than the current one are
// deleted; and only the last DAYS_LOGGED days of daily reports are kept.
// Monthly reports are never deleted. The days of each month go into it
// together, merged in memory in day order, through the states of
// day_protocol.h, so that a stop at any moment counts each once: the
// month's table and report are written once a run. Days that an
// interrupted roll-up left marked are settled first (their batch taken
// forward or back), then temporary files that an interrupted write left
// behind are removed. Everything happens on files in the selected
// network's directory; no table stays in memory after the roll-up.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "common/defaults.h"
#include "core/network_view.h"

namespace tarvelin {

// `daysLogged` is the DAYS_LOGGED setting of the run. Answers the paths of
// the reports and tables that could not be written, each once; the day
// each belongs to waits for a later run where that is the rule.
std::vector<std::string> rollUpTraffic(platform::Platform& os, const NetworkView& network, int daysLogged);

// A date without its year.
struct MonthDay {
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  bool operator==(const MonthDay&) const = default;
};

// The `daysLogged` days before today, yesterday first; a setting not above 0
// counts as kDefaultDaysLogged. Each day is counted back from today's noon,
// so a 23- or 25-hour day at a clock change neither skips nor repeats a date.
std::vector<MonthDay> recentDays(platform::Platform& os, const platform::DateTime& today,
                                 int daysLogged);

}  // namespace tarvelin
