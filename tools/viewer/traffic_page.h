// The traffic page: one self-contained HTML file, charts drawn as inline SVG,
// styles inline, no scripts and nothing fetched from anywhere, so that it
// opens from a floppy as well as from a web server.
#pragma once

#include <string>

#include "viewer/network_traffic.h"

namespace tarvelin::viewer {

struct PageOptions {
  std::string title;   // the page's heading; empty: from the directory's name
  size_t busiest = 10;  // rows of the busiest-systems and busiest-sub-types charts
};

std::string trafficPageHtml(const NetworkTraffic& traffic, const PageOptions& options);

// "1,234,567".
std::string groupDigits(uint64_t value);

// The top of a chart's value axis and the step between its grid lines: a
// step of 1, 2 or 5 times a power of ten, with at most five steps up to a
// top that is at least `max`. A `max` of 0 gives a top of 1 in one step.
struct Axis {
  double top;
  double step;
};
Axis niceAxis(double max);

}  // namespace tarvelin::viewer
