#include "stats/reports.h"

#include <charconv>
#include <cstring>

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

// The report lines are put together field by field (Lines) rather than by
// snprintf: a month's reports run to many thousands of lines (and were once
// rewritten at every day merged), and snprintf made the roll-up of 31 days of 10,000 keys
// (bench row roll10k) take 0.83 s against 0.44 s; fields appended to a
// string one by one still took 0.52 s. Each line is what the printf format
// beside it writes.
class Lines {
 public:
  // Room in `out` for `lines` more lines of at most `lineMax` bytes each.
  Lines(std::string& out, size_t lines, size_t lineMax) : out_(out), used_(out.size()) {
    out.resize(used_ + lines * lineMax + kSlack);
    p_ = out.data() + used_;
  }
  // The text cut back to what was written.
  ~Lines() { out_.resize(static_cast<size_t>(p_ - out_.data())); }

  // "%7s" of a name: right-aligned in 7 columns.
  Lines& name(const SubTypeName& name) {
    const size_t n = name.size();
    std::memset(p_, ' ', 8);
    p_ += SubTypeName::kMax - n;
    name.store(reinterpret_cast<uint8_t*>(p_));
    p_ += n;
    return *this;
  }
  // "%-<width>llu" (width at most 8): the digits, then spaces up to `width`.
  Lines& number(uint64_t v, size_t width = 0) {
    char* start = p_;
    p_ = std::to_chars(p_, p_ + 20, v).ptr;
    if (static_cast<size_t>(p_ - start) < width) {
      std::memset(p_, ' ', 8);
      p_ = start + width;
    }
    return *this;
  }
  Lines& put(std::string_view text) {
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
    return *this;
  }

 private:
  // Every write stores up to this many bytes past its text.
  static constexpr size_t kSlack = 32;
  std::string& out_;
  size_t used_;
  char* p_;
};

}  // namespace

std::string subTypeReportText(std::span<const SubTrafficRecord> records) {
  std::string out;
  for (std::string_view line : kSubTypeReportHeading) (out += line) += "\r\n";
  {
    // The name in 7 columns, the count in at most 5 digits, the destination
    // in at most 5 letters, the separators and the line end.
    Lines lines(out, records.size(), 7 + 2 + 5 + 2 + 5 + 2);
    for (const auto& r : records) {
      // "%7s  %-5hu  %s\r\n"
      lines.name(r.name).put("  ").number(r.count, 5).put("  ").put(destText(r.dest)).put("\r\n");
    }
  }
  return out;
}

std::string systemReportText(std::span<const SystemTrafficRecord> records) {
  std::string out;
  for (std::string_view line : kSystemReportHeading) (out += line) += "\r\n";
  // The sums are kept in 64 bits: a month's totals may pass 4 GiB.
  uint64_t localPosts = 0, localBytes = 0, thruPosts = 0, thruBytes = 0;
  {
    // Seven fields of at most 11 digits (a sum of two 32-bit counts) and two
    // spaces each, and the line end.
    Lines lines(out, records.size(), 7 * (11 + 2) + 2);
    for (const auto& r : records) {
      // "%-6hu  %-6lu  %-6lu  %-6lu  %-6lu  %-6lu  %-lu\r\n"
      const uint64_t fields[] = {r.system, r.localPosts, toKBytes(r.localBytes), r.thruPosts, toKBytes(r.thruBytes),
                                 uint64_t{r.localPosts} + r.thruPosts};
      for (uint64_t f : fields) lines.number(f, 6).put("  ");
      lines.number(toKBytes(uint64_t{r.localBytes} + r.thruBytes)).put("\r\n");
      localPosts += r.localPosts;
      localBytes += r.localBytes;
      thruPosts += r.thruPosts;
      thruBytes += r.thruBytes;
    }
  }
  out += "------  -----  ------  -----  ------  -----  ------\r\n\r\n";
  out += "Totals\r\n------\r\n";
  const uint64_t totals[] = {localPosts, toKBytes(localBytes), thruPosts, toKBytes(thruBytes),
                             localPosts + thruPosts, toKBytes(localBytes + thruBytes)};
  {
    Lines lines(out, 6, 14 + 20 + 2);
    for (size_t i = 0; i < 6; ++i) lines.put(kSystemTotalsLabels[i]).number(totals[i]).put("\r\n");
  }
  return out;
}

}  // namespace tarvelin
