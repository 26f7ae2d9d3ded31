// A host with forty days of history, as a sysop has it after metering for
// forty days with DAYS_LOGGED=45: network TESTNET in NET/ (own system 1),
// metering begun on 2025-02-09 and "today" 2025-03-20. Every earlier day has
// its two reports, today its two tables, February its monthly reports (a
// partial month: its first nine days were never metered), March its
// monthly tables and reports of the days rolled up so far. Beside the
// traffic, the host's names: sub-boards in SUBS.DAT with SUBS.XTR's "@"
// lines and memberships, and a system directory with named systems, some
// of the names in code page 437. Everything is laid out by the tests'
// own builders (traffic_builder.h and the record builders here), apart from
// the production encoders; the figures stay here for the tests to tally.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/traffic_records.h"
#include "support/temp_host.h"

namespace tarvelin::testing {

struct HistoryDay {
  int year = 0, month = 0, day = 0;
  std::vector<SubTrafficRecord> subTypes;
  std::vector<SystemTrafficRecord> systems;
  std::string date() const;  // YYYY-MM-DD
};

// A SUBS.DAT record (63 bytes): the board's name in bytes 0-39, zero
// padded, its numeric sub-type at 61; everything else zero.
std::string namedSubBoardRecord(const std::string& name, uint16_t netType = 0);
// A BBSDATA.NET record (68 bytes): number, phone (bytes 2-14), name (bytes
// 15-54), next hop at 60, hop count at 62, each text zero padded.
std::string directoryRecord(uint16_t number, const std::string& phone, const std::string& name, uint16_t nextHop,
                            uint16_t hops);

class HistoryHost {
 public:
  static constexpr const char* kToday = "2025-03-20";
  static constexpr const char* kFirstDay = "2025-02-09";
  static constexpr int kDays = 40;
  static constexpr int kDaysLogged = 45;
  // The day of the spike: the busiest by far.
  static constexpr const char* kBusiestDay = "2025-03-11";

  explicit HistoryHost(TempHost& host);

  const std::vector<HistoryDay>& days() const { return days_; }  // oldest first, today last

  // Sums over the days from `first` to `last` (YYYY-MM-DD, both included).
  struct Sums {
    uint64_t localPosts = 0, thruPosts = 0, localBytes = 0, thruBytes = 0, subTypePosts = 0;
    uint64_t charges() const { return localPosts + thruPosts; }
  };
  Sums sums(const std::string& first, const std::string& last) const;
  // One system's figures, or one sub-type's posts, on one day.
  Sums systemOn(const HistoryDay& day, uint16_t system) const;
  uint64_t subTypeOn(const HistoryDay& day, const std::string& name) const;

 private:
  std::vector<HistoryDay> days_;
};

}  // namespace tarvelin::testing
