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

namespace {

// The report lines are put together by hand: a month's reports run to many
// thousands of lines, rewritten at every day merged, and printf would cost
// more than everything else of the roll-up. Each helper writes what the
// printf conversion named beside it writes.

// "%s" of a NUL-terminated text: up to its first zero byte.
std::string_view cText(const std::string& text) { return std::string_view(text.c_str()); }

// "%<width>s": right-aligned in `width` columns; a longer text as it is.
void putRight(std::string& out, std::string_view text, size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

// "%-<width>lu": the decimal digits, then spaces up to `width` columns.
void putLeft(std::string& out, uint64_t v, size_t width) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (size_t i = n; i > 0; --i) out += digits[i - 1];
  if (n < width) out.append(width - n, ' ');
}

}  // namespace

std::string subTypeReportText(std::span<const SubTrafficRecord> records) {
  std::string out;
  out.reserve(64 + records.size() * 24);
  for (std::string_view line : kSubTypeReportHeading) (out += line) += "\r\n";
  for (const auto& r : records) {
    // "%7s  %-5hu  %s\r\n"
    putRight(out, cText(r.name), 7);
    out += "  ";
    putLeft(out, r.count, 5);
    out += "  ";
    out += destText(r.dest);
    out += "\r\n";
  }
  return out;
}

std::string systemReportText(std::span<const SystemTrafficRecord> records) {
  std::string out;
  out.reserve(500 + records.size() * 60);
  for (std::string_view line : kSystemReportHeading) (out += line) += "\r\n";
  // The sums are kept in 64 bits: a month's totals may pass 4 GiB.
  uint64_t localPosts = 0, localBytes = 0, thruPosts = 0, thruBytes = 0;
  for (const auto& r : records) {
    uint64_t posts = uint64_t{r.localPosts} + r.thruPosts;
    uint64_t bytes = uint64_t{r.localBytes} + r.thruBytes;
    // "%-6hu  %-6lu  %-6lu  %-6lu  %-6lu  %-6lu  %-lu\r\n"
    const uint64_t fields[] = {r.system, r.localPosts, toKBytes(r.localBytes), r.thruPosts,
                               toKBytes(r.thruBytes), posts};
    for (uint64_t f : fields) {
      putLeft(out, f, 6);
      out += "  ";
    }
    putLeft(out, toKBytes(bytes), 0);
    out += "\r\n";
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
