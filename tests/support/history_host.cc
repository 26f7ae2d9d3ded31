/*
 * Generates forty consecutive days of traffic from fixed formulas, writes them out as a host's
 * files and keeps the same figures in days_ for tests to compare against. The constructor works in
 * order: configuration and names, the days in memory, the daily files made from those days, and
 * last the monthly files from sums gathered on the way. The query methods read days_ alone, so
 * later changes to the host's files do not alter their answers.
 */
#include "support/history_host.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "support/traffic_builder.h"

namespace tarvelin::testing {

namespace {

// Cuts text longer than `width` and fills shorter text with zero bytes, so the fields that follow
// keep their offsets.
std::string padded(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, '\0');
  return out;
}

// `month` must be 1 to 12, as it indexes the table directly. Dividing by 4 alone agrees with the
// calendar from 1901 to 2099.
int monthDays(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
}

std::string mmdd(const HistoryDay& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d", d.month, d.day);
  return buf;
}

// The month's sums by key, keys in the order first met.
struct MonthSums {
  std::vector<SubTrafficRecord> subTypes;
  std::vector<SystemTrafficRecord> systems;
  void add(const HistoryDay& d) {
    for (const auto& r : d.subTypes) {
      auto it = std::find_if(subTypes.begin(), subTypes.end(), [&](const auto& s) { return s.name == r.name; });
      if (it == subTypes.end()) {
        subTypes.push_back(r);
      } else {
        // The sum is cut back to 16 bits, so it wraps past 65535.
        it->count = static_cast<uint16_t>(it->count + r.count);
        it->dest = r.dest;
      }
    }
    for (const auto& r : d.systems) {
      auto it = std::find_if(systems.begin(), systems.end(), [&](const auto& s) { return s.system == r.system; });
      if (it == systems.end()) {
        systems.push_back(r);
      } else {
        it->localPosts += r.localPosts;
        it->localBytes += r.localBytes;
        it->thruPosts += r.thruPosts;
        it->thruBytes += r.thruBytes;
      }
    }
  }
};

}  // namespace

std::string HistoryDay::date() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

// Forty bytes of name and 23 zeros make the 63; the sub-type then replaces the last two without
// changing the length.
std::string namedSubBoardRecord(const std::string& name, uint16_t netType) {
  std::string r = padded(name, 40) + std::string(23, '\0');
  r.replace(61, 2, u16le(netType));
  return r;
}

// The parts add up to 68 bytes: 2 + 13 + 40 + 5 + 2 + 2 + 4. The five zeros after the name bring
// the next hop to offset 60.
std::string directoryRecord(uint16_t number, const std::string& phone, const std::string& name, uint16_t nextHop,
                            uint16_t hops) {
  return u16le(number) + padded(phone, 13) + padded(name, 40) + std::string(5, '\0') + u16le(nextHop) + u16le(hops) +
         std::string(4, '\0');
}

HistoryHost::HistoryHost(TempHost& host) {
  host.writeConfig("DATA/");
  host.writeNetworks("DATA/", {{"TESTNET", "NET/", 1}, {"OTHERNET", "NET2/", 5}});
  host.makeDir("NET");
  host.makeDir("NET2");
  host.writeStub(0);
  host.write("KOVA.INI", "[Tarvelin]\r\nTRAFFIC_LOG=Yes\r\nDAYS_LOGGED=" + std::to_string(kDaysLogged) + "\r\n");
  // Boards: 0 carries sub-type 1, hosted here; 1 carries 12, hosted by
  // system 2; 2 carries MAILER under its description alone; 3 carries 1 in
  // the other network only. "K\x84YT" has no board.
  host.write("DATA/SUBS.DAT", namedSubBoardRecord("K\x84sity\x94t ja yleinen") + namedSubBoardRecord("Ohjelmat") +
                                  namedSubBoardRecord("") + namedSubBoardRecord("Other network's board"));
  host.write("DATA/SUBS.XTR",
             "!0\r\n@General talk\r\n$TESTNET 1 0 0 0\r\n"
             "!1\r\n@Software news\r\n$TESTNET 12 0 2 0\r\n"
             "!2\r\n@Mailer talk\r\n$TESTNET MAILER 0 0 0\r\n"
             "!3\r\n@Elsewhere\r\n$OTHERNET 1 0 0 0\r\n");
  // The directory: 2 a neighbour, 3 behind it (a name in code page 437), 7
  // without a name, 9 without a route; 400 has no record.
  host.write("NET/BBSDATA.NET", directoryRecord(2, "555-0102", "Hub BBS", 2, 1) +
                                    directoryRecord(3, "555-0103", "P\x84\x84kaupunki BBS", 2, 2) +
                                    directoryRecord(7, "", "", 2, 2) +
                                    directoryRecord(9, "555-0109", "Gone BBS", 0xFFFF, 3));

  int y = 2025, m = 2, dd = 9;
  for (int i = 0; i < kDays; ++i) {
    HistoryDay d;
    d.year = y;
    d.month = m;
    d.day = dd;
    const uint32_t k = static_cast<uint32_t>(i);
    // On the spike day k is 30, so sub-type 12 counts 2 + 0 + 40 = 42 posts and system 2 has 4 + 0
    // + 40 = 44 thruPosts.
    const bool spike = d.date() == kBusiestDay;
    d.subTypes.push_back({"1", 1, static_cast<uint16_t>(3 + k % 4)});
    d.subTypes.push_back({"12", 2, static_cast<uint16_t>(2 + k % 3 + (spike ? 40 : 0))});
    d.subTypes.push_back({"MAILER", 1, 1});
    // The hex escape ends before Y, which is no hex digit; a letter from A to F there would be
    // read as part of it.
    if (k % 3 == 0) d.subTypes.push_back({"K\x84YT", 3, 1});
    auto sys = [&](uint16_t s, uint32_t lp, uint32_t tp) {
      // A system without posts gets no record that day: with k = 0, system 7 is left out while
      // system 400 has one.
      if (lp + tp == 0) return;
      // With k = 1, system 2 gets 1 local post of 1207 bytes and 5 thruPosts of 10511 bytes.
      d.systems.push_back({s, lp, lp * 1200 + k * 7, tp, tp * 2100 + k * 11});
    };
    sys(1, 3 + k % 4, 0);
    sys(2, 1, 4 + k % 5 + (spike ? 40 : 0));
    sys(3, 0, 1 + k % 2);
    sys(7, k % 3, 0);
    sys(400, 0, k % 2 == 0 ? 1 : 0);
    days_.push_back(d);
    if (++dd > monthDays(y, m)) {
      dd = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }

  std::map<int, MonthSums> months;  // rolled-up days only: today's tables are not in March yet
  for (size_t i = 0; i < days_.size(); ++i) {
    const HistoryDay& d = days_[i];
    // days_ must be complete by now, because its last entry is what marks today. Summing March up
    // to today therefore gives more than the monthly files, which stop at the 19th.
    if (i + 1 == days_.size()) {
      host.write("NET/SUBD" + mmdd(d) + ".DAT", subTable(d.subTypes));
      host.write("NET/COND" + mmdd(d) + ".DAT", systemTable(d.systems));
    } else {
      host.write("NET/SUBD" + mmdd(d) + ".LOG", subTypeReport(d.subTypes));
      host.write("NET/COND" + mmdd(d) + ".LOG", systemReport(d.systems));
      months[d.month].add(d);
    }
  }
  // February by its reports; March, the current month, by its tables and
  // their reports as well.
  host.write("NET/SUBM0225.LOG", subTypeReport(months[2].subTypes));
  host.write("NET/CONM0225.LOG", systemReport(months[2].systems));
  host.write("NET/SUBM0325.DAT", subTable(months[3].subTypes));
  host.write("NET/CONM0325.DAT", systemTable(months[3].systems));
  host.write("NET/SUBM0325.LOG", subTypeReport(months[3].subTypes));
  host.write("NET/CONM0325.LOG", systemReport(months[3].systems));
}

HistoryHost::Sums HistoryHost::sums(const std::string& first, const std::string& last) const {
  Sums s;
  for (const auto& d : days_) {
    // Zero-padded YYYY-MM-DD text sorts in calendar order, so comparing strings is enough. A
    // `first` later than `last` leaves all sums at zero.
    if (d.date() < first || d.date() > last) continue;
    for (const auto& r : d.systems) {
      s.localPosts += r.localPosts;
      s.thruPosts += r.thruPosts;
      s.localBytes += r.localBytes;
      s.thruBytes += r.thruBytes;
    }
    for (const auto& r : d.subTypes) s.subTypePosts += r.count;
  }
  return s;
}

// Zeros mean that the system has no record that day. subTypePosts stays 0 here, since a day's
// sub-type counts are not split by system.
HistoryHost::Sums HistoryHost::systemOn(const HistoryDay& d, uint16_t system) const {
  Sums s;
  for (const auto& r : d.systems) {
    if (r.system != system) continue;
    s.localPosts = r.localPosts;
    s.thruPosts = r.thruPosts;
    s.localBytes = r.localBytes;
    s.thruBytes = r.thruBytes;
  }
  return s;
}

uint64_t HistoryHost::subTypeOn(const HistoryDay& d, const std::string& name) const {
  for (const auto& r : d.subTypes)
    if (r.name == name) return r.count;
  return 0;
}

}  // namespace tarvelin::testing
