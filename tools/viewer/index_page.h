// Every network of a host on one page: `html --all` writes each network's
// page (the page `html` makes of its directory) and an index beside them
// with each network's headline figures and a small chart of its posts per
// day, linked to its page. A network without tables or reports is listed
// as such, with no page. Like the network pages, the index is one file
// with inline styles and SVG, no script and nothing fetched.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "viewer/metrics.h"

namespace tarvelin::viewer {

// One day of a network's small chart.
struct DayBar {
  int year = 0, month = 0, day = 0;
  uint64_t local = 0, thru = 0;  // posts
};

struct IndexEntry {
  NetworkFigures figures;
  std::string page;    // the network page's file name beside the index; empty: none written
  std::string status;  // why there is no page ("no traffic tables or reports yet")
  std::vector<DayBar> days;  // the latest days kept with system figures, oldest first
};

struct IndexOptions {
  std::string title;              // empty: "Traffic of every network"
  std::string mainDirectory;      // the host's, as given
  platform::DateTime reference;   // the date the figures are read as of
};

// The most days a network's small chart shows: the latest ones.
inline constexpr size_t kIndexChartDays = 62;

std::string indexPageHtml(const std::vector<IndexEntry>& entries, const IndexOptions& options);

// The page file of a network: its number and its name, every byte that is
// not a letter, a digit, '-' or '_' made '_' ("0-DemoNet.html").
std::string networkPageName(const HostNetwork& network);

// Reads every network of the host in `mainDirectory` as of `reference` and
// writes into the directory `outDirectory` each network's page and
// index.html. What goes wrong goes into `problems`; a network that cannot be
// read is listed on the index, and the other pages are written all the same.
void writeHostPages(platform::Platform& os, const std::string& mainDirectory, const std::string& outDirectory,
                    const platform::DateTime& reference, const std::string& title, Problems& problems);

}  // namespace tarvelin::viewer
