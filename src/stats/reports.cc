#include "stats/reports.h"

#include <array>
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
  // Lines into the front of `room`.
  explicit Lines(std::span<uint8_t> room)
      : start_(reinterpret_cast<char*>(room.data())), p_(start_), end_(start_ + room.size()) {}

  // Whether a text of up to `bytes` more fits.
  bool fits(size_t bytes) const { return static_cast<size_t>(end_ - p_) >= bytes + kSlack; }
  // The bytes written.
  size_t used() const { return static_cast<size_t>(p_ - start_); }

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
  char* start_;
  char* p_;
  char* end_;
};

// A report as pieces: the layout's heading, one line per record, then the
// layout's close, each piece as many whole lines as fit its room. A room too
// small for the next line ends the pieces as failed.
template <typename Layout, typename Record>
ContentPieces reportPieces(std::span<const Record> records) {
  return [records, layout = Layout{}, next = size_t{0}, headed = false,
          closed = false](std::span<uint8_t> room) mutable -> int64_t {
    Lines lines(room);
    if (!headed && lines.fits(Layout::kHeadingMax)) {
      layout.heading(lines);
      headed = true;
    }
    while (headed && next < records.size() && lines.fits(Layout::kLineMax)) layout.line(lines, records[next++]);
    if (headed && next == records.size() && !closed && lines.fits(Layout::kCloseMax)) {
      layout.close(lines);
      closed = true;
    }
    if (lines.used() == 0 && !closed) return -1;
    return static_cast<int64_t>(lines.used());
  };
}

// The bytes of `lines`, each with its CR LF.
constexpr size_t bytesOfLines(std::span<const std::string_view> lines) {
  size_t n = 0;
  for (std::string_view line : lines) n += line.size() + 2;
  return n;
}

struct SubTypeLayout {
  static constexpr size_t kHeadingMax = bytesOfLines(kSubTypeReportHeading);
  // The name in 7 columns, the count in at most 5 digits, the destination
  // in at most 5 letters, the separators and the line end.
  static constexpr size_t kLineMax = 7 + 2 + 5 + 2 + 5 + 2;
  static constexpr size_t kCloseMax = 0;

  void heading(Lines& lines) {
    for (std::string_view line : kSubTypeReportHeading) lines.put(line).put("\r\n");
  }
  void line(Lines& lines, const SubTrafficRecord& r) {
    // "%7s  %-5hu  %s\r\n"
    lines.name(r.name).put("  ").number(r.count, 5).put("  ").put(destText(r.dest)).put("\r\n");
  }
  void close(Lines&) {}
};

struct SystemLayout {
  static constexpr size_t kHeadingMax = bytesOfLines(kSystemReportHeading);
  // Seven fields of at most 11 digits (a sum of two 32-bit counts) and two
  // spaces each, and the line end.
  static constexpr size_t kLineMax = 7 * (11 + 2) + 2;
  static constexpr std::string_view kClose = "------  -----  ------  -----  ------  -----  ------\r\n\r\nTotals\r\n------\r\n";
  // The closing lines, then six totals of at most 20 digits after their
  // labels.
  static constexpr size_t kCloseMax = kClose.size() + bytesOfLines(kSystemTotalsLabels) + 6 * 20;

  void heading(Lines& lines) {
    for (std::string_view line : kSystemReportHeading) lines.put(line).put("\r\n");
  }
  void line(Lines& lines, const SystemTrafficRecord& r) {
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
  void close(Lines& lines) {
    lines.put(kClose);
    const uint64_t totals[] = {localPosts, toKBytes(localBytes), thruPosts, toKBytes(thruBytes),
                               localPosts + thruPosts, toKBytes(localBytes + thruBytes)};
    for (size_t i = 0; i < 6; ++i) lines.put(kSystemTotalsLabels[i]).number(totals[i]).put("\r\n");
  }

  // The sums are kept in 64 bits: a month's totals may pass 4 GiB.
  uint64_t localPosts = 0, localBytes = 0, thruPosts = 0, thruBytes = 0;
};

// The report's pieces joined, in room for the longest text, so that the
// text is never copied as it grows.
template <typename Layout, typename Record>
std::string reportText(std::span<const Record> records) {
  std::string text;
  text.reserve(Layout::kHeadingMax + records.size() * Layout::kLineMax + Layout::kCloseMax);
  ContentPieces pieces = reportPieces<Layout>(records);
  std::array<uint8_t, 32 * 1024> room;
  for (int64_t n; (n = pieces(room)) > 0;) text.append(reinterpret_cast<const char*>(room.data()), static_cast<size_t>(n));
  return text;
}

}  // namespace

ContentPieces subTypeReportPieces(std::span<const SubTrafficRecord> records) {
  return reportPieces<SubTypeLayout>(records);
}

ContentPieces systemReportPieces(std::span<const SystemTrafficRecord> records) {
  return reportPieces<SystemLayout>(records);
}

std::string subTypeReportText(std::span<const SubTrafficRecord> records) {
  return reportText<SubTypeLayout>(records);
}

std::string systemReportText(std::span<const SystemTrafficRecord> records) {
  return reportText<SystemLayout>(records);
}

}  // namespace tarvelin
