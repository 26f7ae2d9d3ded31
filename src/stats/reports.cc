#include "stats/reports.h"

#include "common/format.h"

namespace tarvelin {

std::string_view destText(uint8_t dest) {
  switch (dest) {
    case kDestLocal: return "Local";
    case kDestThru: return "Thru";
    case kDestBoth: return "Both";
    default: return "";
  }
}

uint64_t toKBytes(uint64_t bytes) { return (bytes + 1023) / 1024; }

std::string subTypeReportText(std::span<const SubTrafficRecord> records) {
  std::string out;
  for (std::string_view line : kSubTypeReportHeading) (out += line) += "\r\n";
  for (const auto& r : records) {
    out += format("%7s  %-5hu  %s\r\n", r.name.c_str(), r.count, std::string(destText(r.dest)).c_str());
  }
  return out;
}

std::string systemReportText(std::span<const SystemTrafficRecord> records) {
  std::string out;
  for (std::string_view line : kSystemReportHeading) (out += line) += "\r\n";
  // The sums are kept in 64 bits: a month's totals may pass 4 GiB.
  uint64_t localPosts = 0, localBytes = 0, thruPosts = 0, thruBytes = 0;
  for (const auto& r : records) {
    uint64_t posts = uint64_t{r.localPosts} + r.thruPosts;
    uint64_t bytes = uint64_t{r.localBytes} + r.thruBytes;
    out += format("%-6hu  %-6lu  %-6lu  %-6lu  %-6lu  %-6lu  %-lu\r\n", r.system,
                  static_cast<unsigned long>(r.localPosts),
                  static_cast<unsigned long>(toKBytes(r.localBytes)),
                  static_cast<unsigned long>(r.thruPosts),
                  static_cast<unsigned long>(toKBytes(r.thruBytes)),
                  static_cast<unsigned long>(posts), static_cast<unsigned long>(toKBytes(bytes)));
    localPosts += r.localPosts;
    localBytes += r.localBytes;
    thruPosts += r.thruPosts;
    thruBytes += r.thruBytes;
  }
  out += "------  -----  ------  -----  ------  -----  ------\r\n\r\n";
  out += "Totals\r\n------\r\n";
  const uint64_t totals[] = {localPosts, toKBytes(localBytes), thruPosts, toKBytes(thruBytes),
                             localPosts + thruPosts, toKBytes(localBytes + thruBytes)};
  for (size_t i = 0; i < 6; ++i)
    (out += kSystemTotalsLabels[i]) += format("%llu\r\n", static_cast<unsigned long long>(totals[i]));
  return out;
}

}  // namespace tarvelin
