#include "stats/reports.h"

#include <algorithm>
#include <cstring>

#include "common/decimal.h"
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

namespace {

// The report lines are put together by hand: a month's reports run to many
// thousands of lines, rewritten at every day merged, and printf would cost
// more than everything else of the roll-up. Each helper writes what the
// printf conversion named beside it writes.

// "%s" of a NUL-terminated text: up to its first zero byte.
std::string_view cText(const std::string& text) { return std::string_view(text.c_str()); }

// The lines are written through a pointer into room taken for the longest
// line a record can make, and the text is cut back to what was written.

// "%<width>s": right-aligned in `width` columns; a longer text as it is.
char* putRight(char* p, std::string_view text, size_t width) {
  if (text.size() < width) {
    std::memset(p, ' ', width - text.size());
    p += width - text.size();
  }
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// Spaces stored ahead of a number, enough for any field's columns.
constexpr size_t kPadStore = 8;

// "%-<width>lu": the decimal digits, then spaces up to `width` columns
// (at most kPadStore). It stores kPadStore bytes at `p` whatever it writes,
// so the room ends that many bytes past the longest text.
char* putLeft(char* p, uint64_t v, size_t width) {
  std::memcpy(p, "        ", kPadStore);
  const size_t n = decimalDigits(v);
  putDigitsBefore(p + n, v);
  return p + std::max(n, width);
}

char* put(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// Room for `lines` more lines of at most `lineMax` bytes after the text of
// `out`, and kPadStore bytes more for putLeft's store; the start of that room.
char* makeRoom(std::string& out, size_t lines, size_t lineMax) {
  size_t used = out.size();
  out.resize(used + lines * lineMax + kPadStore);
  return out.data() + used;
}

void cutBack(std::string& out, const char* end) { out.resize(static_cast<size_t>(end - out.data())); }

}  // namespace

std::string subTypeReportText(std::span<const SubTrafficRecord> records) {
  std::string out;
  size_t nameMax = 0;
  for (const auto& r : records) nameMax = std::max(nameMax, cText(r.name).size());
  // The name in at least 7 columns, the count in at most 5 digits, the
  // destination in at most 5 letters, the separators and the line end.
  const size_t lineMax = std::max<size_t>(nameMax, 7) + 2 + 5 + 2 + 5 + 2;
  out.reserve(64 + records.size() * lineMax);
  for (std::string_view line : kSubTypeReportHeading) (out += line) += "\r\n";
  char* p = makeRoom(out, records.size(), lineMax);
  for (const auto& r : records) {
    // "%7s  %-5hu  %s\r\n"
    p = putRight(p, cText(r.name), 7);
    p = put(p, "  ");
    p = putLeft(p, r.count, 5);
    p = put(p, "  ");
    p = put(p, destText(r.dest));
    p = put(p, "\r\n");
  }
  cutBack(out, p);
  return out;
}

std::string systemReportText(std::span<const SystemTrafficRecord> records) {
  std::string out;
  // Six fields of at most 11 digits (a sum of two 32-bit counts) and two
  // spaces each, a seventh and the line end.
  constexpr size_t kLineMax = 6 * (11 + 2) + 11 + 2;
  out.reserve(500 + records.size() * kLineMax);
  for (std::string_view line : kSystemReportHeading) (out += line) += "\r\n";
  // The sums are kept in 64 bits: a month's totals may pass 4 GiB.
  uint64_t localPosts = 0, localBytes = 0, thruPosts = 0, thruBytes = 0;
  char* p = makeRoom(out, records.size(), kLineMax);
  for (const auto& r : records) {
    uint64_t posts = uint64_t{r.localPosts} + r.thruPosts;
    uint64_t bytes = uint64_t{r.localBytes} + r.thruBytes;
    // "%-6hu  %-6lu  %-6lu  %-6lu  %-6lu  %-6lu  %-lu\r\n"
    const uint64_t fields[] = {r.system, r.localPosts, toKBytes(r.localBytes), r.thruPosts,
                               toKBytes(r.thruBytes), posts};
    for (uint64_t f : fields) {
      p = putLeft(p, f, 6);
      p = put(p, "  ");
    }
    p = putLeft(p, toKBytes(bytes), 0);
    p = put(p, "\r\n");
    localPosts += r.localPosts;
    localBytes += r.localBytes;
    thruPosts += r.thruPosts;
    thruBytes += r.thruBytes;
  }
  cutBack(out, p);
  out += "------  -----  ------  -----  ------  -----  ------\r\n\r\n";
  out += "Totals\r\n------\r\n";
  const uint64_t totals[] = {localPosts, toKBytes(localBytes), thruPosts, toKBytes(thruBytes),
                             localPosts + thruPosts, toKBytes(localBytes + thruBytes)};
  for (size_t i = 0; i < 6; ++i)
    (out += kSystemTotalsLabels[i]) += format("%llu\r\n", static_cast<unsigned long long>(totals[i]));
  return out;
}

}  // namespace tarvelin
