// The run's daily traffic tables, held in the RunContext from their first use
// until the final clean-up. Kept apart from the operations (daily_tables.h)
// so that the run context can hold them without depending on the run.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "stats/traffic_records.h"

namespace tarvelin {

struct DailyTables {
  // The day whose files the tables were loaded from and are saved to, fixed
  // at the first use of either table: a run that spans midnight loads and
  // saves one day's files only, so no day's counts end up in two daily files.
  bool daySet = false;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  // A save committed its tables, but a refusal of memory came before it had
  // put the paired tables in place: the retry does that first.
  bool pairsPending = false;

  // The daily sub-type table: absent until the first addSubTypePosts.
  bool subTypesPresent = false;
  bool subTypesDirty = false;
  // The day's file exists but could not be read: left as it is, counted
  // into by no one in this run.
  bool subTypesUnreadable = false;
  // The day's file is in the order the meter writes (ascending, unique
  // names) and holds records that are not in `subTypes`: a save merges
  // the two in one pass instead of loading the file. Otherwise `subTypes`
  // holds every record of the day, the file's folded in by name.
  bool subTypesInFile = false;
  std::vector<PackedSubTraffic> subTypes;

  // The daily system table: absent until the first addSystemPosts.
  bool systemsPresent = false;
  bool systemsDirty = false;
  bool systemsUnreadable = false;  // as subTypesUnreadable
  bool systemsInFile = false;      // as subTypesInFile
  std::vector<SystemTrafficRecord> systems;

  // Where each key stands in its table, so that recording a post does not
  // search the table: built at the first record after a load, dropped when
  // a save sorts the table. Sub-types are keyed by their packed name (so a
  // post's lookup builds no string); -1 for a system that has no record yet.
  std::unordered_map<uint64_t, uint32_t> subTypeAt;
  std::vector<int32_t> systemAt;
};

}  // namespace tarvelin
