// The run's daily traffic tables, held in the RunContext from their first use
// until the final clean-up. Kept apart from the operations (daily_tables.h)
// so that the run context can hold them without depending on the run.
#pragma once

#include "stats/table.h"

namespace tarvelin {

// One of the day's two tables.
template <typename Kind>
struct DayTable {
  // Taken up: the day's file was looked at, at the first add.
  bool present = false;
  bool dirty = false;
  // The day's file exists but could not be read: left as it is, counted
  // into by no one in this run.
  bool unreadable = false;
  // The day's file is there and opens, and holds records that are not in
  // `table`: a save reads it once, merging the two in one pass when the
  // file is in the order the meter writes (ascending, unique keys), folding
  // it in otherwise. Otherwise `table` holds every record of the day.
  bool inFile = false;
  Table<Kind> table;
};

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

  DayTable<SubType> subTypes;
  DayTable<System> systems;

  template <typename Kind>
  DayTable<Kind>& of() {
    if constexpr (Kind::kKind == TableKind::SubType) {
      return subTypes;
    } else {
      return systems;
    }
  }
};

}  // namespace tarvelin
