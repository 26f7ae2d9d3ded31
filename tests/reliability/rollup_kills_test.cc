// A kill at every call a roll-up of 31 days makes to the platform: the
// files, their reads, writes, syncs and closes, renames, deletes and
// listings. The killed call does not happen (a write lands half its bytes),
// nor does anything after it. Right after each kill every day is either
// whole where it was or in its month, and the month holds none of the days
// or all of them; after the next roll-up the directory is byte for byte
// what one roll-up without a kill leaves. Kills of that next roll-up too, at
// every call of its start (every fourth after), after the first kill that
// left the sub-types' batch partly marked, wholly marked, and with its
// month named.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <cstdio>
#include <string>

#include "platform/file.h"
#include "stats/rollup.h"
#include "stats/stats_host.h"

namespace tarvelin::testing {
namespace {

struct Killed {};

// Counts every call; at the n-th the run dies: that call and every later
// one throw Killed instead of being made. A close is made all the same (a
// killed process's files close with it, and a close is also made while
// unwinding, where nothing may throw).
class DyingPlatform : public ClockPlatform {
 public:
  void dieAt(long n) {
    dieAt_ = n;
    calls_ = 0;
    dead_ = false;
  }
  long calls() const { return calls_; }

  // Throws Killed when this call is the one the run dies at, or comes after
  // it.
  void call() {
    if (!survives() || dead_) throw Killed{};
  }
  // Counts a call that must not throw: false when it comes after the death;
  // true and dead() when it is the one the run dies at (a write lands half
  // its bytes there).
  bool survives() {
    if (dead_) return false;
    if (++calls_ == dieAt_) dead_ = true;
    return true;
  }
  bool dead() const { return dead_; }

  std::unique_ptr<platform::File> open(const std::string& path, const platform::OpenFlags& flags,
                                       platform::OpenStatus* status) override {
    call();
    std::unique_ptr<platform::File> real = ClockPlatform::open(path, flags, status);
    if (!real) return real;
    return std::make_unique<DyingFile>(std::move(real), *this);
  }
  bool exists(const std::string& path) override { return call(), ClockPlatform::exists(path); }
  bool remove(const std::string& path) override { return call(), ClockPlatform::remove(path); }
  bool rename(const std::string& from, const std::string& to) override {
    return call(), ClockPlatform::rename(from, to);
  }
  std::optional<platform::DateTime> lastWriteTime(const std::string& path) override {
    return call(), ClockPlatform::lastWriteTime(path);
  }
  std::optional<int64_t> lastWriteSeconds(const std::string& path) override {
    return call(), ClockPlatform::lastWriteSeconds(path);
  }
  std::vector<std::string> findFiles(const std::string& pattern) override {
    return call(), ClockPlatform::findFiles(pattern);
  }

 private:
  class DyingFile final : public platform::File {
   public:
    DyingFile(std::unique_ptr<platform::File> real, DyingPlatform& os) : real_(std::move(real)), os_(os) {}
    int64_t read(void* b, size_t n) override { return os_.call(), real_->read(b, n); }
    int64_t readAt(uint64_t at, void* b, size_t n) override { return os_.call(), real_->readAt(at, b, n); }
    // Writes, syncs and closes never throw (a stream flushes and closes
    // while unwinding): after the death they fail, landing nothing, and
    // the next other call throws.
    int64_t write(const void* b, size_t n) override {
      if (!os_.survives()) return -1;
      if (os_.dead()) return real_->write(b, n / 2), -1;
      return real_->write(b, n);
    }
    int64_t writeAt(uint64_t at, const void* b, size_t n) override {
      if (!os_.survives()) return -1;
      if (os_.dead()) return real_->writeAt(at, b, n / 2), -1;
      return real_->writeAt(at, b, n);
    }
    int64_t seek(int64_t offset, platform::Origin origin) override {
      return os_.call(), real_->seek(offset, origin);
    }
    int64_t tell() override { return real_->tell(); }
    int64_t size() override { return os_.call(), real_->size(); }
    int64_t openedSize() override { return os_.call(), real_->openedSize(); }
    bool isPlainFile() override { return real_->isPlainFile(); }
    bool truncate(uint64_t length) override { return os_.call(), real_->truncate(length); }
    bool sync() override { return os_.survives() && !os_.dead() && real_->sync(); }
    bool close() override {
      os_.survives();
      return real_->close();
    }

   private:
    std::unique_ptr<platform::File> real_;
    DyingPlatform& os_;
  };

  long dieAt_ = 0;
  long calls_ = 0;
  bool dead_ = false;
};

using Snapshot = std::map<std::string, std::string>;

// A network directory in memory where the machine has a place for it: the
// roll-up syncs what it writes, and some thousands of roll-ups run here.
struct Host {
  Host() : host("/dev/shm") {
    host.makeDir("NET");
    network.index = 0;
    network.name = "TESTNET";
    network.directory = host.path("NET/");
    network.ownSystemNumber = 1;
  }
  void put(const std::string& name, const std::string& bytes) const { host.write("NET/" + name, bytes); }
  void clear() const {
    for (const std::string& f : host.list("NET/")) host.remove("NET/" + f);
  }
  Snapshot snapshot() const {
    Snapshot all;
    for (const std::string& f : host.list("NET/")) all[f] = host.read("NET/" + f);
    return all;
  }
  TempHost host;
  NetworkView network;
  int daysLogged = 7;
};

std::string subReportOf(const std::string& image) { return subTypeReport(subRecordsOf(image)); }
std::string systemReportOf(const std::string& image) { return systemReport(systemRecordsOf(image)); }

// 31 days of March 1995 of both kinds, rolled up on 1 April: each day has
// names of its own and names every day shares (with the day's dest), the
// sub-types' month has a table already, the systems' month none.
Snapshot layOutMarch(const Host& h) {
  h.put("SUBM0395.DAT", subRec("A", 1, 10) + subRec("M", 2, 5));
  h.put("SUBM0395.LOG", "the month before its last days\r\n");
  for (int d = 1; d <= 31; ++d) {
    char day[5];
    std::snprintf(day, sizeof day, "%02d%02d", 3, d);
    const auto dest = static_cast<uint8_t>(1 + d % 3);
    h.put(std::string("SUBD") + day + ".DAT",
          subRec("A", dest, static_cast<uint16_t>(d)) + subRec("N" + std::to_string(d), 1, 1) +
              subRec("M", dest, 2));
    h.put(std::string("COND") + day + ".DAT",
          sysRec(1, static_cast<uint32_t>(d), 100, 1, 10) + sysRec(static_cast<uint16_t>(100 + d), 1, 1, 0, 0));
  }
  h.put("SUBD0228.LOG", "a report of February\r\n");
  return h.snapshot();
}

// The day files of a kind in the layout: their names without the
// extension, and their bytes.
std::map<std::string, std::string> daysOf(const Snapshot& laidOut, const std::string& prefix) {
  std::map<std::string, std::string> days;
  for (const auto& [name, bytes] : laidOut)
    if (name.rfind(prefix, 0) == 0 && name.size() == 12 && name.compare(8, 4, ".DAT") == 0)
      days[name.substr(0, 8)] = bytes;
  return days;
}

// What a kill may leave of one kind: the month's table as it was, or with
// every day (its report that of the finished roll-up), or gone with its
// report whole; each day whole as its table
// or its marker, or gone once the month has it. Empty when it holds.
std::string problemsAfterKill(const Snapshot& now, const Snapshot& laidOut, const Snapshot& finished,
                              const std::string& dayPrefix, const std::string& month,
                              std::string (*reportOf)(const std::string&)) {
  const std::string table = month + ".DAT";
  const std::string report = month + ".LOG";
  bool merged;
  if (!now.count(table)) {
    // Deleted as a month gone by once its report was whole, or not begun.
    merged = now.count(report) && now.at(report) == finished.at(report);
    if (!merged && laidOut.count(table)) return table + " gone before its report";
  } else if (laidOut.count(table) && now.at(table) == laidOut.at(table)) {
    merged = false;
  } else if (reportOf(now.at(table)) == finished.at(report)) {
    merged = true;  // every day, each once: the report shows every record
  } else {
    return table + " holds some of the days, or none of the month";
  }
  for (const auto& [day, bytes] : daysOf(laidOut, dayPrefix)) {
    const bool asTable = now.count(day + ".DAT") && now.at(day + ".DAT") == bytes;
    const bool asMarker = now.count(day + ".DA%") && now.at(day + ".DA%") == bytes;
    if (asTable && asMarker) return day + " both as its table and its marker";
    if (now.count(day + ".DAT") && !asTable) return day + ".DAT changed";
    if (now.count(day + ".DA%") && !asMarker) return day + ".DA% is not the day";
    if (!asTable && !asMarker && !merged) return day + " lost: neither its table nor its marker, nor in the month";
  }
  return "";
}

TEST(RollUpKills, EveryCallOfA31DayRollUpKilledLeavesEachDayInItsMonthOnce) {
  ClockPlatform plain;
  plain.set(1995, 4, 1, 10);
  Host reference;
  const Snapshot laidOut = layOutMarch(reference);
  rollUpTraffic(plain, reference.network, reference.daysLogged);
  const Snapshot finished = reference.snapshot();
  ASSERT_TRUE(finished.count("SUBM0395.LOG") && finished.count("CONM0395.LOG"));
  ASSERT_FALSE(finished.count("SUBM0395.DAT"));  // a month gone by
  ASSERT_TRUE(finished.count("SUBD0325.LOG") && !finished.count("SUBD0324.LOG"));  // seven days of reports

  // The days' old reports that this roll-up's retention deletes: a kill
  // during the retention may leave some, and the next roll-up, with no day
  // to roll up, leaves them too.
  auto afterRerun = [&](Snapshot now) {
    for (const auto& [name, bytes] : laidOut)
      if (!finished.count(name) && now.count(name) && now.at(name) == bytes && name.size() == 12 &&
          name.compare(8, 4, ".LOG") == 0)
        now.erase(name);
    return now;
  };
  long total = 0;
  int marked = 0;
  std::map<std::string, long> twice;  // a state, the first kill that left it
  long recoveries = 0;
  Host h;
  for (long n = 1;; ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n));
    h.clear();
    layOutMarch(h);
    DyingPlatform os;
    os.set(1995, 4, 1, 10);
    os.dieAt(n);
    bool killed = false;
    try {
      rollUpTraffic(os, h.network, h.daysLogged);
    } catch (const Killed&) {
      killed = true;
    }
    if (!killed) {
      total = n - 1;
      EXPECT_EQ(h.snapshot(), finished) << "the roll-up that no kill stopped";
      break;
    }
    const Snapshot now = h.snapshot();
    EXPECT_EQ(problemsAfterKill(now, laidOut, finished, "SUBD", "SUBM0395", subReportOf), "");
    EXPECT_EQ(problemsAfterKill(now, laidOut, finished, "COND", "CONM0395", systemReportOf), "");
    for (const auto& [name, bytes] : now)
      if (name.size() == 12 && name.compare(8, 4, ".DA%") == 0) {
        ++marked;
        break;
      }
    // The first kills that leave a batch of sub-types partly marked, wholly
    // marked, and with its month named: the next roll-up is killed too.
    const bool staged = now.count("SUBM0395.DA$") > 0;
    int markers = 0;
    for (const auto& [name, bytes] : now) markers += name.rfind("SUBD", 0) == 0 && name.compare(8, 4, ".DA%") == 0;
    const char* state = markers == 0 ? nullptr : !staged ? "named" : markers < 31 ? "partly marked" : "marked";
    if (state && !twice.count(state)) twice[state] = n;

    plain.set(1995, 4, 1, 11);
    rollUpTraffic(plain, h.network, h.daysLogged);
    EXPECT_EQ(afterRerun(h.snapshot()), finished);
    if (::testing::Test::HasFailure()) return;
  }
  ASSERT_EQ(twice.size(), 3u);

  for (const auto& [state, n] : twice) {
    // Every call of the next roll-up's recovery, then every fourth.
    for (long m = 1;; m += m < 64 ? 1 : 4) {
      SCOPED_TRACE(std::string("killed at call ") + std::to_string(n) + " (" + state +
                   "), the next roll-up at call " + std::to_string(m));
      h.clear();
      layOutMarch(h);
      DyingPlatform os;
      os.set(1995, 4, 1, 10);
      os.dieAt(n);
      EXPECT_THROW(rollUpTraffic(os, h.network, h.daysLogged), Killed);
      os.set(1995, 4, 1, 11);
      os.dieAt(m);
      bool killed = false;
      try {
        rollUpTraffic(os, h.network, h.daysLogged);
      } catch (const Killed&) {
        killed = true;
      }
      const Snapshot now = h.snapshot();
      EXPECT_EQ(problemsAfterKill(now, laidOut, finished, "SUBD", "SUBM0395", subReportOf), "");
      plain.set(1995, 4, 1, 12);
      rollUpTraffic(plain, h.network, h.daysLogged);
      EXPECT_EQ(afterRerun(h.snapshot()), finished);
      if (::testing::Test::HasFailure()) return;
      if (!killed) break;
      ++recoveries;
    }
  }
  EXPECT_GT(recoveries, 3 * 64);
  EXPECT_GT(total, 31 * 2 * 4);
  EXPECT_GT(marked, 31) << "kills that left markers";
}

}  // namespace
}  // namespace tarvelin::testing
