// The parts of the traffic page that say more than the figures: when the
// page was made and over which span, how long the daily figures are kept
// and why, what the post counts count, the summary cards, and the rows of
// the busiest lists with the host's names, each unfolding (<details>) a
// small chart of its history. Plain HTML and inline SVG, no script.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"
#include "viewer/history.h"
#include "viewer/host_names.h"
#include "viewer/network_traffic.h"
#include "viewer/summaries.h"

namespace tarvelin::viewer {

// What the host adds to a network's page; all of it may be missing.
struct PageHost {
  HostNames names;
  DailyRetention retention;
  std::optional<platform::DateTime> made;  // when the page was made (local time)
  // The periods' sub-type posts and the histories of the busiest rows,
  // read for traffic gathered without its rows; none: from the rows.
  std::optional<PeriodDetails> details;
};

// Reads what the host says about the network of `traffic`, the details of
// its `busiest` busiest systems and sub-types (readPeriodDetails), and the
// clock for the time the page is made.
PageHost pageHostOf(platform::Platform& os, const NetworkTraffic& traffic, size_t busiest);

// The span the page's summary covers: the days kept, or everything on
// record when no day is kept.
TrafficSummary pageSummary(const NetworkTraffic& traffic, const PageHost* host);

// Under the heading: when the page was made and the span it shows.
std::string pageHeaderHtml(const NetworkTraffic& traffic, const TrafficSummary& summary, const PageHost* host);

// How long daily figures are kept, and why: DAYS_LOGGED as the host sets it.
std::string retentionHtml(const PageHost* host);

// The note on what "posts" counts, for under the headline cards.
std::string postsBasisHtml();

// The summary cards: daily average, busiest day, month to date and its
// estimate, the change against the span before.
std::string summaryCardsHtml(const TrafficSummary& summary);

// The rows of a busiest list, each a <details> whose summary names the key
// (with the host's name) and its figures, and which unfolds the key's
// history per day and per month.
std::string busiestSystemRowsHtml(const NetworkTraffic& traffic, size_t count, const PageHost* host);
std::string busiestSubTypeRowsHtml(const NetworkTraffic& traffic, size_t count, const PageHost* host);

// What follows a month's label on the page when metering began within it
// (the summary's meteringBegan); else nothing.
std::string partialMonthNote(const TrafficSummary& summary, const Period& month);

// " " and `text`, or nothing for no text; built by appending (GCC 12 for
// MinGW warns falsely of overlapping copies in " " + std::string(...)).
std::string spaced(const std::string& text);

// The styles of these parts (to go inside the page's <style>).
std::string pagePartsStyle();

}  // namespace tarvelin::viewer
