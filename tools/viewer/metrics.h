// The figures of every network of a host for Prometheus: the text
// exposition format, version 0.0.4, which node_exporter's textfile
// collector reads and a scrape takes as it is. Every family has its # HELP
// and # TYPE lines and all its samples together; counters end in _total.
//
// Each network's series carry the labels network (its name) and number (its
// record in NETWORKS.DAT). The counters are the figures over every month on
// record, as the page's totals are (a month keeps its report for good, so
// they only grow while the reports are kept); the gauges are today's and the
// current month's figures, and the last-write time of the newest table. The
// busiest systems and sub-types get series of their own only when asked for,
// and at most as many as asked: each adds one series per key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "viewer/host_networks.h"
#include "viewer/network_traffic.h"

namespace tarvelin::viewer {

// A network's figures as the metrics and the index page show them.
struct NetworkFigures {
  HostNetwork network;
  bool directoryRead = false;   // false: the directory is missing or cannot be read
  size_t statisticsFiles = 0;   // tables and reports found in it
  bool anyFigures = false;      // a day or a month could be read
  SystemTotals overall;         // every month on record (NetworkTraffic::overall)
  SystemTotals today;           // the reference day's tables or reports
  SystemTotals month;           // the reference day's month, its days not rolled up yet included
  size_t daysKept = 0, monthsOnRecord = 0;
  std::optional<int64_t> lastTableWrite;  // seconds since 1970; none without a table (.DAT)
  std::vector<SystemRow> systems;    // the busiest, at most as many as asked for
  std::vector<SubTypeRow> subTypes;  // the busiest, at most as many as asked for
};

// The figures of `traffic` (gathered for `network`), with the busiest `systems`
// and `subTypes` kept. The last-write times are asked of the platform for the
// tables that the gathering found, one call each.
NetworkFigures networkFigures(platform::Platform& os, const HostNetwork& network, const NetworkTraffic& traffic,
                              size_t systems = 0, size_t subTypes = 0);

// The exposition of every network, in the order given.
std::string metricsText(const std::vector<NetworkFigures>& networks);

// Reads every network of the host in `mainDirectory` (hostNetworks) as of
// `reference`, one at a time, and gives the exposition of all of them; none
// when the host's network table cannot be read (the reason is in
// `problems`, as are the files that could not be read).
std::optional<std::string> hostMetrics(platform::Platform& os, const std::string& mainDirectory,
                                       const platform::DateTime& reference, size_t systems, size_t subTypes,
                                       Problems& problems);

// A label value as the format writes it between its quotes: the bytes taken
// as code page 437 and given in UTF-8, with backslash, double quote and line
// feed escaped.
std::string labelValue(std::string_view bytes);

}  // namespace tarvelin::viewer
