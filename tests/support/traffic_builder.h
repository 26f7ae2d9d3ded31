// Traffic-table records, table images and report texts for fixtures, laid
// out field by field with little-endian writes and text padding of their own
// (the record layout of stats/traffic_records.h, the report layout the meter
// writes beside each table), independent of the production codecs, so that
// a fault of an encoder cannot cancel itself out in a test. The production
// record structs serve only as plain carriers of the fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/traffic_records.h"
#include "support/temp_host.h"

namespace tarvelin::testing {

// A sub-type record, 11 bytes: the name in 8 bytes (its first 8 bytes, the
// rest zero, so that 7 characters or fewer end in a zero byte), dest (1),
// count (u16).
inline std::string subRec(const std::string& name, uint8_t dest, uint16_t count) {
  std::string r = name.substr(0, 8);
  r.resize(8, '\0');
  return r + static_cast<char>(dest) + u16le(count);
}

// A system record, 18 bytes: system (u16), local posts, local bytes, through
// posts, through bytes (u32 each).
inline std::string sysRec(uint16_t system, uint32_t localPosts, uint32_t localBytes, uint32_t thruPosts,
                          uint32_t thruBytes) {
  return u16le(system) + u32le(localPosts) + u32le(localBytes) + u32le(thruPosts) + u32le(thruBytes);
}

// Table images: the records back to back, no header.
inline std::string subTable(const std::vector<SubTrafficRecord>& records) {
  std::string out;
  for (const auto& r : records) out += subRec(std::string(r.name.text()), r.dest, r.count);
  return out;
}
inline std::string systemTable(const std::vector<SystemTrafficRecord>& records) {
  std::string out;
  for (const auto& r : records) out += sysRec(r.system, r.localPosts, r.localBytes, r.thruPosts, r.thruBytes);
  return out;
}

namespace traffic_detail {
inline uint32_t le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}
inline std::string padLeft(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}
inline std::string padRight(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}
// Whole kilobytes, any part of one counting as one.
inline uint64_t kbytes(uint64_t bytes) { return bytes / 1024 + (bytes % 1024 ? 1 : 0); }
}  // namespace traffic_detail

// The whole records of a table image, read back field by field.
inline std::vector<SubTrafficRecord> subRecordsOf(const std::string& image) {
  std::vector<SubTrafficRecord> out;
  for (size_t at = 0; at + 11 <= image.size(); at += 11) {
    std::string name = image.substr(at, 7);
    name = name.substr(0, name.find('\0'));
    out.push_back({name, static_cast<uint8_t>(image[at + 8]),
                   static_cast<uint16_t>(traffic_detail::le(image, at + 9, 2))});
  }
  return out;
}
inline std::vector<SystemTrafficRecord> systemRecordsOf(const std::string& image) {
  using traffic_detail::le;
  std::vector<SystemTrafficRecord> out;
  for (size_t at = 0; at + 18 <= image.size(); at += 18) {
    out.push_back({static_cast<uint16_t>(le(image, at, 2)), le(image, at + 2, 4), le(image, at + 6, 4),
                   le(image, at + 10, 4), le(image, at + 14, 4)});
  }
  return out;
}

// The sub-type report: two heading lines, then per record the name right
// aligned in 7 columns, the count left aligned in 5 and the dest's word
// (Local, Thru, Both; nothing for any other value), two spaces between;
// every line ends in CR LF.
inline std::string subTypeReport(const std::vector<SubTrafficRecord>& records) {
  using namespace traffic_detail;
  std::string out = "SubType  Msgs   Dest\r\n-------  -----  -----\r\n";
  for (const auto& r : records) {
    const char* dest = r.dest == 1 ? "Local" : r.dest == 2 ? "Thru" : r.dest == 3 ? "Both" : "";
    out += padLeft(std::string(r.name.text()), 7) + "  " + padRight(std::to_string(r.count), 5) + "  " + dest + "\r\n";
  }
  return out;
}

// The system report: three heading lines; per record the system, local
// posts, local kilobytes, through posts, through kilobytes, total posts (left
// aligned in 6 columns, two spaces between) and total kilobytes; a rule, a
// blank line and the totals over all records, the kilobytes converted from
// the summed bytes.
inline std::string systemReport(const std::vector<SystemTrafficRecord>& records) {
  using namespace traffic_detail;
  std::string out =
      "        Local   Local   Thru    Thru    Total   Total\r\n"
      "System  Posts   KBytes  Posts   KBytes  Posts   KBytes\r\n"
      "------  ------  ------  ------  ------  ------  ------\r\n";
  uint64_t lp = 0, lb = 0, tp = 0, tb = 0;
  auto column = [](uint64_t v) { return padRight(std::to_string(v), 6) + "  "; };
  for (const auto& r : records) {
    out += column(r.system) + column(r.localPosts) + column(kbytes(r.localBytes)) + column(r.thruPosts) +
           column(kbytes(r.thruBytes)) + column(uint64_t{r.localPosts} + r.thruPosts) +
           std::to_string(kbytes(uint64_t{r.localBytes} + r.thruBytes)) + "\r\n";
    lp += r.localPosts;
    lb += r.localBytes;
    tp += r.thruPosts;
    tb += r.thruBytes;
  }
  out += "------  -----  ------  -----  ------  -----  ------\r\n\r\nTotals\r\n------\r\n";
  out += "Local Posts : " + std::to_string(lp) + "\r\n";
  out += "Local KBytes: " + std::to_string(kbytes(lb)) + "\r\n";
  out += "Thru Posts  : " + std::to_string(tp) + "\r\n";
  out += "Thru KBytes : " + std::to_string(kbytes(tb)) + "\r\n";
  out += "Total Posts : " + std::to_string(lp + tp) + "\r\n";
  out += "Total KBytes: " + std::to_string(kbytes(lb + tb)) + "\r\n";
  return out;
}

}  // namespace tarvelin::testing
