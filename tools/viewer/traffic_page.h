// The traffic page: one self-contained HTML file, charts drawn as inline SVG,
// styles inline, no scripts and nothing fetched from anywhere, so that it
// opens from a floppy as well as from a web server.
#pragma once

#include <string>
#include <vector>

#include "viewer/network_traffic.h"
#include "viewer/page_parts.h"

namespace tarvelin::viewer {

struct PageOptions {
  std::string title;   // the page's heading; empty: from the directory's name
  size_t busiest = 10;  // rows of the busiest-systems and busiest-sub-types charts
  // What the host says of the network (names, days kept) and when the page
  // is made (pageHostOf); none: the codes alone.
  const PageHost* host = nullptr;
};

// The colours of one scheme of the page, light or dark (prefers-color-scheme).
struct ColourScheme {
  const char* background;
  const char* text;
  const char* muted;     // notes, axis figures
  const char* card;      // the figure cards
  const char* problem;   // the row of a damaged file
  const char* emptyBar;  // a share bar with nothing to share
  const char* rule;      // borders
  const char* grid;
  const char* axis;
  const char* local;  // bars
  const char* thru;
  const char* subType;
  const char* kbytes;
};
const ColourScheme& pageScheme(bool dark);

// Every pair of a text colour and the background it stands on, by what it
// is, so that their contrast can be checked.
struct TextColours {
  const char* what;
  const char* text;
  const char* background;
};
std::vector<TextColours> pageTextColours(const ColourScheme& scheme);

std::string trafficPageHtml(const NetworkTraffic& traffic, const PageOptions& options);

// The page's style sheet (both colour schemes, the cards, the charts), for
// another page that is to look the same.
std::string pageStyleSheet();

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
