// The run settings: whether this run logs traffic, and how many days of
// daily reports it keeps, from the section [Tarvelin] of the host's KOVA.INI.
#pragma once

#include "driver/run_context.h"
#include "host/host_setup.h"

namespace tarvelin {

// Sets `trafficLog` from TRAFFIC_LOG[NAME] (the selected network's name with
// a-z in capitals), or from TRAFFIC_LOG when that is missing or empty; and,
// with logging on, `daysLogged` from DAYS_LOGGED[NAME], else DAYS_LOGGED,
// else 7. KOVA.INI is looked for in the current directory and its parent and
// created in the current directory, or the section appended, with the
// default lines when missing. A file that exists but cannot be read leaves logging
// off, with a line on standard error. The rule itself is host/host_setup's
// settingsOf. Without a selected network logging stays off and KOVA.INI is not
// touched.
void readRunSettings(RunContext& ctx);

}  // namespace tarvelin
