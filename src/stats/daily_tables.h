// The daily traffic tables: every counted post is tallied per sub-type and
// per system in the run's DailyTables (daily_state.h). Each table takes up,
// on its first use, the day's file in the selected network's directory,
// SUBDmmdd.DAT or CONDmmdd.DAT - a file in the meter's order is left where it
// is and merged with the run's counts by the final clean-up, any other is
// folded in - so successive runs of one day accumulate into the same two
// files. A day's
// file that exists but cannot be read is left as it is: the run says so on
// standard error and counts nothing into that table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "core/network_view.h"
#include "stats/daily_state.h"
#include "stats/traffic_records.h"

namespace tarvelin {

// Each operation is handed the run's tables, the platform that gives the
// clock and the files, and the selected network, whose directory holds the
// day's files.

// Count `count` posts at once: what a packet file's tally (traffic_tally.h)
// adds. A post of sub-type `name` (at most 7 characters; a longer text is
// cut) whose destination was `dest` (kDestLocal or kDestThru) grows its
// record's count by `count`, wrapping at 65536, and its dest becomes
// `dest`; a system's four counters grow by those of `add`, the 32-bit
// counters wrapping.
void addSubTypePosts(DailyTables& tables, platform::Platform& os, const NetworkView& network,
                     std::string_view name, uint32_t count, uint8_t dest);
void addSystemPosts(DailyTables& tables, platform::Platform& os, const NetworkView& network,
                    const SystemTrafficRecord& add);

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
// file as it was. A refusal of memory is told through `refusedSize` (the
// size asked for); the table it came at, and any after it, are not saved.
struct DaySave {
  bool subTypes = true;  // written, or nothing needed writing
  bool systems = true;
};
DaySave saveDayTables(DailyTables& tables, platform::Platform& os, const NetworkView& network, bool subTypes,
                      bool systems, long long* refusedSize = nullptr,
                      const std::string* countedState = nullptr) noexcept;

// Settles what a stopped saveDayTables left in `directory`: the paired
// tables are put in place when the commit was made (the state's temporary
// is gone) and removed, with that temporary, otherwise. Runs before
// anything else reads or removes the day's files. False when one stays.
bool settlePairedTables(platform::Platform& os, const std::string& directory);

// Sort the records with indices lo..hi (inclusive) into ascending key order:
// sub-types by name, byte by byte as unsigned characters (10 before 2 before
// ABC), systems by system number. Nothing past hi is touched; hi <= lo sorts
// nothing. The first `sortedPrefix` records from lo on may be stated to be in
// order already (the run a table was loaded with): they are not compared.
void sortSubTrafficRecords(std::span<SubTrafficRecord> records, long lo, long hi, size_t sortedPrefix = 0);
void sortSystemTrafficRecords(std::span<SystemTrafficRecord> records, long lo, long hi);

}  // namespace tarvelin
