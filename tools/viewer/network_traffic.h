// A network directory's traffic as the page shows it: one figure set per day
// and per month, gathered from the tables that still exist and from the
// reports that outlive them.
//
// Days come from SUBDmmdd/CONDmmdd: a day's table (.DAT) when it is still
// there - today's, or an earlier day's that no run has rolled up yet - and
// its report (.LOG) otherwise. Months come from SUBMmmyy/CONMmmyy, the table
// of the current month and the reports of every month; a month also gets the
// days whose tables are not rolled up yet, since the meter adds them to it
// only on a later day. The names carry no year for a day and two digits for
// a month: a day lies in the year before the reference date when its month
// and day come after the reference date's, and a month in the century that
// puts it at or before the reference year.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/exit_codes.h"
#include "platform/platform.h"
#include "stats/table.h"
#include "viewer/report_parse.h"

namespace tarvelin::viewer {

struct Period {
  int year = 0;
  int month = 0;
  int day = 0;  // 0 for a month
  bool haveSubTypes = false;
  std::vector<SubTypeRow> subTypes;  // empty when gathered with PeriodRows::Drop
  size_t subTypeCount = 0;           // the rows of subTypes, kept or not
  uint64_t subTypePosts = 0;         // the posts of those rows, added up
  bool haveSystems = false;
  std::vector<SystemRow> systems;  // empty when gathered with PeriodRows::Drop
  SystemTotals totals;  // of the system figures
  // A day from its table, not rolled up yet; a month that includes such days.
  bool pending = false;
  std::vector<std::string> sources;  // bare names of the files read

  bool operator<(const Period& o) const {
    return year != o.year ? year < o.year : month != o.month ? month < o.month : day < o.day;
  }
};

// One file of the directory that the page looked at, and what came of it.
struct FileNote {
  std::string name;
  std::string use;  // "day 2025-03-05, sub-types", "left out: ..."
  bool problem = false;
};

struct NetworkTraffic {
  std::string directory;
  std::string network;  // the network's name (networkName), or the directory's name
  bool directoryRead = false;  // false: the directory itself is missing or unreadable
  platform::DateTime reference;
  std::vector<Period> days;    // oldest first
  std::vector<Period> months;  // oldest first
  // Over every month on record (with the days not rolled up yet), busiest
  // first; ties by key.
  std::vector<SubTypeRow> subTypes;
  std::vector<SystemRow> systems;
  SystemTotals overall;
  std::vector<FileNote> files;  // in name order
  // The tables read whose keys do not ascend (damaged), by bare name; the
  // keys of every other table read can be searched for by halving.
  std::set<std::string> unorderedTables;
};

// A day (or a month's first day) as year, month, day, ordered.
struct DayKey {
  int year = 0, month = 0, day = 0;
  auto operator<=>(const DayKey&) const = default;
};

// Rows added up by key, O(1) per row added, as Table::add (stats/table.h)
// sums: a key met again has its counts added into its first row, a new key
// is appended. A table's rows are added from its image (its records back to
// back, as in the file), a record at a time without a row built for it:
// every record of every file the page reads comes here (rows html, htmlc).
class SubTypeTally {
 public:
  void add(const std::vector<SubTypeRow>& rows);
  void addTable(std::span<const uint8_t> image);
  size_t size() const { return rows_.size(); }
  // The rows, in the order their keys were first met; the tally is empty
  // afterwards.
  std::vector<SubTypeRow> take();

 private:
  // A name that a record's field can hold (at most 7 bytes, none of them
  // zero) is found by its word (SubTypeName::word); a report's may be any
  // bytes, and such a name is found by its text.
  static constexpr uint64_t kNoWord = ~uint64_t{0};  // the top byte of a word is zero
  // The row of a name with `word` (kNoWord: by `text`), appended as `row`
  // when none; whether it was appended.
  template <class NewRow>
  SubTypeRow& rowOf(uint64_t word, std::string_view text, NewRow newRow, bool& appended);
  void grow();

  std::vector<SubTypeRow> rows_;
  std::vector<uint64_t> words_;  // of each row's name, kNoWord for none
  std::vector<uint32_t> slots_;  // by word, open-addressed: position + 1, 0 free
  std::map<std::string, size_t, std::less<>> others_;  // names without a word
  size_t next_ = 0;  // the row after the one added last: tables list their names in one order
};

class SystemTally {
 public:
  void add(const std::vector<SystemRow>& rows);
  void addTable(std::span<const uint8_t> image);
  size_t size() const { return rows_.size(); }
  std::vector<SystemRow> take();

 private:
  // Brings the kilobytes of the row at `at` up to date with its bytes.
  void settle(size_t at) {
    if (stale_[at]) rows_[at].kBytesFromBytes();
    stale_[at] = 0;
  }
  std::vector<SystemRow> rows_;
  std::vector<uint8_t> stale_;  // of each row: records added, kilobytes not yet converted
  std::vector<int32_t> at_;  // position by system number, -1 for none; taken at the first key
};

// The figures of a span of days, busiest first (ties by key).
struct Summary {
  std::vector<const Period*> periods;  // what was added up, months before days
  std::vector<SubTypeRow> subTypes;
  std::vector<SystemRow> systems;
  SystemTotals totals;
  uint64_t subTypePosts = 0;  // the sub-types' posts added up, for their shares
};

// Adds up the traffic of the days from `from` to `to` (either end open when
// none): a month that lies wholly inside the span by its own figures, of any
// other month the days inside the span that are on record.
Summary summarize(const NetworkTraffic& traffic, std::optional<DayKey> from, std::optional<DayKey> to);

// The number of a day in a running count of days, for spans of N days.
int dayNumber(int year, int month, int day);

// Whether the periods keep their rows (export and top go through them) or
// only what the page shows of them: figures, sources and the count of
// sub-types. Either way the busiest and every total are the same; dropping
// the rows holds far less in memory.
enum class PeriodRows { Keep, Drop };

// A period's rows as the gathering holds them when the period is done: a
// table's records as its image, else rows (a report's, or a month's sums);
// of each kind one of the two. Valid during the call they are handed to.
struct PeriodRowsView {
  std::span<const uint8_t> subTypeImage;
  std::span<const SubTypeRow> subTypeRows;
  std::span<const uint8_t> systemImage;
  std::span<const SystemRow> systemRows;
};
// Takes each period as it is done, in the order of NetworkTraffic::days and
// then ::months, with the traffic gathered so far (its directory and
// network are known by then).
using PeriodVisitor = std::function<void(const NetworkTraffic&, const Period&, const PeriodRowsView&)>;

// Reads the statistics files of `directory` as of the date `reference`.
// A missing or unreadable directory goes into `problems` (kExitUnreadable);
// damaged files are left out, noted, and go into `problems` as well.
// `visit`, when given, sees every period's rows, kept or not.
NetworkTraffic gatherTraffic(platform::Platform& os, const std::string& directory,
                             const platform::DateTime& reference, Problems& problems,
                             PeriodRows rows = PeriodRows::Keep, const PeriodVisitor& visit = {});

}  // namespace tarvelin::viewer
