// Loads traffic tables made of the input, writes their reports and rolls
// earlier days into their month, and holds the results to a plain model:
// every table decodes to its whole records and encodes back to the bytes
// that carry meaning, every report is the text of its table, each monthly
// table is the sorted sum of the month's days and its old records, and no
// day's table or temporary file stays behind.
//
// Input, in pieces cut at "%%%": yesterday's sub-type table, yesterday's
// system table, this month's sub-type table and system table ("-" alone: no
// such file), a sub-type table of a day of the month before.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "core/network_view.h"
#include "stats/reports.h"
#include "stats/rollup.h"
#include "stats/traffic_records.h"
#include "support/table_model.h"

namespace {

using namespace tarvelin;
using tarvelin::testing::addByLinearSearch;
using tarvelin::fuzz::QuietPlatform;
using tarvelin::fuzz::ScratchDir;

std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
std::string textOf(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A table's file image: each record's own encode, back to back.
template <typename Record>
std::vector<uint8_t> imageOf(const std::vector<Record>& records) {
  std::vector<uint8_t> out(records.size() * Record::kSize);
  std::span<uint8_t> image(out);
  for (size_t i = 0; i < records.size(); ++i) records[i].encode(image.subspan(i * Record::kSize));
  return out;
}

// Decoding, encoding and the report text of one table image.
void checkCodec(std::string_view image) {
  auto subs = decodeSubTraffic(bytesOf(image));
  FUZZ_CHECK(subs.size() == image.size() / SubTrafficRecord::kSize, "sub-type records of an image");
  auto subBytes = imageOf(subs);
  FUZZ_CHECK(decodeSubTraffic(subBytes) == subs, "sub-type records do not survive their encoding");
  for (size_t i = 0; i < subs.size(); ++i) {
    const size_t at = i * SubTrafficRecord::kSize;
    FUZZ_CHECK(subs[i].name.size() <= SubTypeName::kMax, "a name longer than seven");
    FUZZ_CHECK(std::equal(subBytes.begin() + at + 8, subBytes.begin() + at + 11, image.begin() + at + 8,
                          [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }),
               "dest or count changed by the encoding");
  }
  auto systems = decodeSystemTraffic(bytesOf(image));
  FUZZ_CHECK(systems.size() == image.size() / SystemTrafficRecord::kSize, "system records of an image");
  auto sysBytes = imageOf(systems);
  FUZZ_CHECK(textOf(sysBytes) == image.substr(0, systems.size() * SystemTrafficRecord::kSize),
             "system records do not encode back to their bytes");

  // Names may hold any byte, line ends too; the report's frame does not.
  std::string text = subTypeReportText(subs);
  FUZZ_CHECK(text.rfind(subTypeReportText({}), 0) == 0, "a sub-type report's head");
  FUZZ_CHECK(text.compare(text.size() - 2, 2, "\r\n") == 0, "a report's last line end");
  text = systemReportText(systems);
  FUZZ_CHECK(text.rfind("        Local   Local", 0) == 0, "a system report's head");
  FUZZ_CHECK(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0, "a report's last line end");
}

template <typename Record>
std::vector<Record> merged(const std::vector<Record>& old, const std::vector<Record>& day) {
  std::vector<Record> table;
  for (const auto& r : old) addByLinearSearch(table, r);
  for (const auto& r : day) addByLinearSearch(table, r);
  return table;
}

struct Kind {
  const char* dailyName;
  const char* monthlyName;
  bool sub;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchDir dir;
  const auto parts = tarvelin::fuzz::splitInput(data, size);
  for (const auto& p : parts) checkCodec(p);

  dir.clear();
  dir.makeDir("NET");
  QuietPlatform os;
  os.clock = os.toEpochSeconds(platform::DateTime{1995, 3, 15, 12, 0, 0});
  NetworkView net;
  net.index = 0;
  net.name = "FUZZNET";
  net.directory = dir.path("NET/");
  net.ownSystemNumber = 1;

  const std::string subDay(tarvelin::fuzz::partOr(parts, 0));
  const std::string sysDay(tarvelin::fuzz::partOr(parts, 1));
  const bool subMonthThere = parts.size() > 2 && parts[2] != "-";
  const bool sysMonthThere = parts.size() > 3 && parts[3] != "-";
  const bool febThere = parts.size() > 4;
  dir.write("NET/SUBD0314.DAT", subDay);
  dir.write("NET/COND0314.DAT", sysDay);
  if (subMonthThere) dir.write("NET/SUBM0395.DAT", parts[2]);
  if (sysMonthThere) dir.write("NET/CONM0395.DAT", parts[3]);
  if (febThere) dir.write("NET/SUBD0228.DAT", parts[4]);
  dir.write("NET/SUBD0314.DA$", "left by an interrupted write");
  dir.write("NET/CONM0395.LO$", "left by an interrupted write");

  rollUpTraffic(os, net, 7);

  // Sub-types.
  {
    auto day = decodeSubTraffic(bytesOf(subDay));
    auto old = subMonthThere ? decodeSubTraffic(bytesOf(parts[2])) : std::vector<SubTrafficRecord>();
    bool present = false;
    std::string month = dir.read("NET/SUBM0395.DAT", &present);
    if (day.empty()) {
      FUZZ_CHECK(present == subMonthThere, "a month's table made or lost without a day to add");
      if (present) FUZZ_CHECK(month == parts[2], "a month's table rewritten without a day to add");
    } else {
      auto table = merged(old, day);
      std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.name.text() < b.name.text(); });
      FUZZ_CHECK(present, "the month's sub-type table is missing");
      FUZZ_CHECK(month == textOf(imageOf(table)), "the month's sub-type table");
    }
    std::string log = dir.read("NET/SUBD0314.LOG", &present);
    FUZZ_CHECK(present == !day.empty(), "a day's sub-type report");
    if (present) FUZZ_CHECK(log == subTypeReportText(day), "the day's sub-type report");
    auto monthRecords = decodeSubTraffic(bytesOf(month));
    log = dir.read("NET/SUBM0395.LOG", &present);
    FUZZ_CHECK(present == !monthRecords.empty(), "the month's sub-type report");
    if (present) FUZZ_CHECK(log == subTypeReportText(monthRecords), "the month's sub-type report");
  }
  // Systems.
  {
    auto day = decodeSystemTraffic(bytesOf(sysDay));
    auto old = sysMonthThere ? decodeSystemTraffic(bytesOf(parts[3])) : std::vector<SystemTrafficRecord>();
    bool present = false;
    std::string month = dir.read("NET/CONM0395.DAT", &present);
    if (day.empty()) {
      FUZZ_CHECK(present == sysMonthThere, "a month's table made or lost without a day to add");
      if (present) FUZZ_CHECK(month == parts[3], "a month's table rewritten without a day to add");
    } else {
      // The old records, then the day's, each added in turn.
      auto table = merged(old, day);
      std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.system < b.system; });
      FUZZ_CHECK(present, "the month's system table is missing");
      FUZZ_CHECK(month == textOf(imageOf(table)), "the month's system table");
    }
    std::string log = dir.read("NET/COND0314.LOG", &present);
    FUZZ_CHECK(present == !day.empty(), "a day's system report");
    if (present) FUZZ_CHECK(log == systemReportText(day), "the day's system report");
    auto monthRecords = decodeSystemTraffic(bytesOf(month));
    bool hadReport = false;
    log = dir.read("NET/CONM0395.LOG", &hadReport);
    FUZZ_CHECK(hadReport == !monthRecords.empty(), "the month's system report");
    if (hadReport) FUZZ_CHECK(log == systemReportText(monthRecords), "the month's system report");
  }
  // The month before: rolled into its own month's table, which then goes as
  // a table of another month; its report stays.
  if (febThere) {
    auto feb = merged(std::vector<SubTrafficRecord>(), decodeSubTraffic(bytesOf(parts[4])));
    std::sort(feb.begin(), feb.end(), [](const auto& a, const auto& b) { return a.name.text() < b.name.text(); });
    bool present = false;
    std::string log = dir.read("NET/SUBM0295.LOG", &present);
    FUZZ_CHECK(present == !feb.empty(), "the month before's report");
    if (present) FUZZ_CHECK(log == subTypeReportText(feb), "the month before's report");
  }
  for (const std::string& name : dir.list("NET")) {
    FUZZ_CHECK(name.find('$') == std::string::npos, "a temporary file stayed");
    FUZZ_CHECK(name != "SUBD0314.DAT" && name != "COND0314.DAT" && name != "SUBD0228.DAT",
               "an earlier day's table stayed");
    FUZZ_CHECK(name != "SUBM0295.DAT" && name != "SUBD0228.LOG", "an old table or report stayed");
  }
  return 0;
}
