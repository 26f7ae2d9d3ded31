// The run settings: whether this run logs traffic, how many days of daily
// reports it keeps and how long it waits for the network's lock, from the
// section [Tarvelin] of the host's KOVA.INI.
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

// Sets `lockWaitSeconds`, how long the run waits for the network's lock,
// from LOCK_WAIT[NAME], else LOCK_WAIT, else 300 (settingsOf's rule). Read
// before the lock is taken, so the section is only read: nothing is created
// or appended (readRunSettings does that under the lock), and a file that
// cannot be read, or a missing section, leaves the default.
void readLockWait(RunContext& ctx);

}  // namespace tarvelin
