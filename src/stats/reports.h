// The plain-text reports of the traffic tables, as text: one layout serves
// the daily and the monthly sub-type tables, one the system tables. Lines
// end in CR LF; the roll-up writes the text in binary exactly as formatted,
// beside each table file under the same name with .LOG for .DAT
// (day_protocol.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "stats/traffic_records.h"

namespace tarvelin {

// The fixed lines of the two reports, without their CR LF: the writers
// below print them and the viewer's reader (tools/viewer/report_parse)
// recognises a report by them.
inline constexpr std::string_view kSubTypeReportHeading[] = {"SubType  Msgs   Dest", "-------  -----  -----"};
inline constexpr std::string_view kSystemReportHeading[] = {
    "        Local   Local   Thru    Thru    Total   Total",
    "System  Posts   KBytes  Posts   KBytes  Posts   KBytes",
    "------  ------  ------  ------  ------  ------  ------"};
// The labels of the totals block, in the order printed: local posts, local
// kilobytes, through posts, through kilobytes, total posts, total kilobytes.
inline constexpr std::string_view kSystemTotalsLabels[] = {"Local Posts : ", "Local KBytes: ", "Thru Posts  : ",
                                                           "Thru KBytes : ", "Total Posts : ", "Total KBytes: "};

// The report texts of a table, records in the order given.
std::string subTypeReportText(std::span<const SubTrafficRecord> records);
std::string systemReportText(std::span<const SystemTrafficRecord> records);

// The same texts as pieces, whole lines each (ContentPieces: a room below
// 1 KiB may fail them), so that a report is written without ever being held
// whole: the roll-up writes a month's and a day's reports of many thousand
// lines at every day's first run (bench row rollone), and building each
// text whole cost it a fresh buffer, zeroed and faulted in, and one more
// copy. `records` must outlive the pieces.
ContentPieces subTypeReportPieces(std::span<const SubTrafficRecord> records);
ContentPieces systemReportPieces(std::span<const SystemTrafficRecord> records);

// "Local", "Thru", "Both", or an empty text for any other dest.
std::string_view destText(uint8_t dest);

// A byte count in whole kilobytes, rounded up: 0 gives 0, 1 and 1024 give 1,
// 1025 gives 2. Worked out in 64 bits, so the largest 32-bit counts (and the
// report's sums of them) round up instead of wrapping to 0.
inline uint64_t toKBytes(uint64_t bytes) { return (bytes + 1023) / 1024; }

}  // namespace tarvelin
