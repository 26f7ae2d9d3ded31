// The daily traffic tables: every counted post is tallied per sub-type and
// per system in the run's DailyTables (daily_state.h). Each table takes up,
// on its first use, the day's file in the selected network's directory,
// SUBDmmdd.DAT or CONDmmdd.DAT - the file is left where it is and read once,
// by the final clean-up: merged with the run's counts when it is in the
// meter's order, folded in otherwise - so successive runs of one day
// accumulate into the same two files. A day's
// file that exists but cannot be read is left as it is: the run says so on
// standard error and counts nothing into that table.
#pragma once

#include <string>

#include "platform/platform.h"
#include "core/network_view.h"
#include "stats/daily_state.h"
#include "stats/traffic_tally.h"

namespace tarvelin {

// Each operation is handed the run's tables, the platform that gives the
// clock and the files, and the selected network, whose directory holds the
// day's files. A packet file's counts come in through addTally
// (traffic_tally.h).

// Writes the day's changed tables (`subTypes`, `systems`: which to write),
// each sorted, to its day's file in the network directory when it holds at
// least one record, into its temporary file first. With `countedState` (the text of what
// the run counted, counted_files.h), they are put in place with that state
// in one commit, so that a stop at any moment leaves both tables and the
// state as the run made them or all three as they were: the state is
// written whole beside its name, the tables take their paired names (.DA!),
// and the state's rename commits them; settlePairedTables finishes what a
// stop left. Without it, each table is put in place on its own. Prints
// nothing, never throws: it runs in the final clean-up, which may itself be
// handling exhausted memory. A table that cannot be written leaves its old
// file as it was. A refusal of memory is told in `refusedSize` (the size
// asked for); the table it came at, and any after it, are not saved.
struct DaySave {
  bool subTypes = true;  // written, or nothing needed writing
  bool systems = true;
  long long refusedSize = -1;  // none refused
};
DaySave saveDayTables(DailyTables& tables, platform::Platform& os, const NetworkView& network, bool subTypes,
                      bool systems, const std::string* countedState = nullptr) noexcept;

// Settles what a stopped saveDayTables left in `directory`: the paired
// tables are put in place when the commit was made (the state's temporary
// is gone) and removed, with that temporary, otherwise. Runs before
// anything else reads or removes the day's files. False when one stays.
bool settlePairedTables(platform::Platform& os, const std::string& directory);

}  // namespace tarvelin
