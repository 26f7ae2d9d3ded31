// The history of one system or one sub-type: its figures in every day and
// every month on record, taken from the gathered traffic's periods in one
// pass over their rows however many keys are followed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

#include "viewer/host_names.h"
#include "viewer/network_traffic.h"

namespace tarvelin::viewer {

// The key's figures in one period that holds figures of its kind; zero
// when the key had no traffic in it.
struct HistoryPoint {
  const Period* period = nullptr;
  SystemTotals figures;  // of a system
  uint64_t posts = 0;    // a system's charges, a sub-type's posts
  uint8_t dest = 0;      // of a sub-type
};

struct KeyHistory {
  std::vector<HistoryPoint> days;    // oldest first
  std::vector<HistoryPoint> months;  // oldest first
};

// The histories of `systems` (or of the sub-types `subTypes`, keyed as the
// tables key them), one per key in the order given, over the days from
// `from` to `to` (either end open) and the months with a day in that
// span. `traffic` must keep its periods' rows (PeriodRows::Keep).
std::vector<KeyHistory> systemHistories(const NetworkTraffic& traffic, const std::vector<uint16_t>& systems,
                                        std::optional<DayKey> from = {}, std::optional<DayKey> to = {});
std::vector<KeyHistory> subTypeHistories(const NetworkTraffic& traffic, const std::vector<std::string>& subTypes,
                                         std::optional<DayKey> from = {}, std::optional<DayKey> to = {});

// What the page needs of the periods' rows when the traffic was gathered
// without them (PeriodRows::Drop, which keeps a long history small): the
// sum of each period's sub-type posts (Period::subTypePosts, from the
// gathering) and the figures of the keys followed, from each period's files
// read once more, in the order gathered. A file gone since (a roll-up
// running meanwhile) adds nothing; nothing is reported. The files are read
// into one buffer, cache-warm: reading them again costs less than holding
// every file's bytes from the gathering (row htmlc, 23 ms against 28 ms).
// In a table whose keys ascend (all but a damaged one) each key followed is
// found by halving, not by comparing every record (row htmlc). A table
// among the sources of two periods (a day not rolled up yet, and its month)
// is read for the first.
struct PeriodDetails {
  std::unordered_map<const Period*, uint64_t> subTypePosts;
  std::vector<KeyHistory> systems;   // in the order of the numbers given
  std::vector<KeyHistory> subTypes;  // in the order of the names given
};
PeriodDetails readPeriodDetails(platform::Platform& os, const NetworkTraffic& traffic,
                                const std::vector<uint16_t>& systems, const std::vector<std::string>& subTypes);

// The key of `history`: a system's number or a sub-type's name (DOS text,
// as the tables hold it).
struct HistoryKey {
  bool system = true;
  uint16_t number = 0;
  std::string subType;
};

// The sub-type of the tables that `text` (UTF-8, from the command line)
// names: the key whose text is `text`, as its bytes or decoded from code
// page 437; `text` itself when none is on record.
std::string subTypeKeyOf(const NetworkTraffic& traffic, const std::string& text);

// The three renderings of `history`. `span` is how the span reads
// ("everything on record", "2025-03-01 to 2025-03-31").
std::string historyText(const NetworkTraffic& traffic, const HistoryKey& key, const KeyHistory& history,
                        const HostNames& names, const std::string& span);
std::string historyCsv(const NetworkTraffic& traffic, const HistoryKey& key, const KeyHistory& history,
                       const HostNames& names);
std::string historyJson(const NetworkTraffic& traffic, const HistoryKey& key, const KeyHistory& history,
                        const HostNames& names, std::optional<DayKey> from, std::optional<DayKey> to);

}  // namespace tarvelin::viewer
