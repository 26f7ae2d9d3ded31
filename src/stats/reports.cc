#include "stats/reports.h"

#include <algorithm>
#include <cstdio>

namespace tarvelin {

std::string_view destText(uint8_t dest) {
  switch (dest) {
    case kDestLocal: return "Local";
    case kDestThru: return "Thru";
    case kDestBoth: return "Both";
    default: return "";
  }
}

namespace {

// Appends one printf-formatted line of at most kLineMax bytes to `out`.
constexpr size_t kLineMax = 128;
template <typename... Args>
void appendLine(std::string& out, const char* format, Args... args) {
  char line[kLineMax];
  const int n = std::snprintf(line, sizeof line, format, args...);
  out.append(line, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
}

}  // namespace

std::string subTypeReportText(std::span<const SubTrafficRecord> records) {
  std::string out;
  out.reserve(64 + records.size() * 24);
  for (std::string_view line : kSubTypeReportHeading) (out += line) += "\r\n";
  for (const auto& r : records) {
    const std::string_view name = r.name.text();
    appendLine(out, "%7.*s  %-5u  %s\r\n", static_cast<int>(name.size()), name.data(), unsigned{r.count},
               destText(r.dest).data());
  }
  return out;
}

std::string systemReportText(std::span<const SystemTrafficRecord> records) {
  std::string out;
  out.reserve(500 + records.size() * 56);
  for (std::string_view line : kSystemReportHeading) (out += line) += "\r\n";
  // The sums are kept in 64 bits: a month's totals may pass 4 GiB.
  uint64_t localPosts = 0, localBytes = 0, thruPosts = 0, thruBytes = 0;
  using ull = unsigned long long;
  for (const auto& r : records) {
    const uint64_t posts = uint64_t{r.localPosts} + r.thruPosts;
    const uint64_t bytes = uint64_t{r.localBytes} + r.thruBytes;
    appendLine(out, "%-6u  %-6u  %-6llu  %-6u  %-6llu  %-6llu  %llu\r\n", unsigned{r.system},
               unsigned{r.localPosts}, ull{toKBytes(r.localBytes)}, unsigned{r.thruPosts},
               ull{toKBytes(r.thruBytes)}, ull{posts}, ull{toKBytes(bytes)});
    localPosts += r.localPosts;
    localBytes += r.localBytes;
    thruPosts += r.thruPosts;
    thruBytes += r.thruBytes;
  }
  out += "------  -----  ------  -----  ------  -----  ------\r\n\r\n";
  out += "Totals\r\n------\r\n";
  const uint64_t totals[] = {localPosts, toKBytes(localBytes), thruPosts, toKBytes(thruBytes),
                             localPosts + thruPosts, toKBytes(localBytes + thruBytes)};
  for (size_t i = 0; i < 6; ++i) appendLine(out, "%s%llu\r\n", kSystemTotalsLabels[i].data(), ull{totals[i]});
  return out;
}

}  // namespace tarvelin
