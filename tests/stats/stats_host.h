// A network directory for the statistics tests: the view of a network whose
// directory is a temporary NET/, the daily tables of a run, DAYS_LOGGED 7,
// and a clock that stands still at whatever moment the test sets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "core/network_view.h"
#include "stats/daily_state.h"
#include "stats/daily_tables.h"
#include "support/daily_posts.h"  // recordSubTypePost, saveSubTypeTable and the like
#include "support/temp_host.h"
#include "support/traffic_builder.h"  // subRec, sysRec: record images for the tests

namespace tarvelin::testing {

class ClockPlatform : public platform::PosixPlatform {
 public:
  void set(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    seconds_ = toEpochSeconds(platform::DateTime{year, month, day, hour, minute, second});
  }
  platform::DateTime now() override { return fromEpochSeconds(seconds_); }
  int64_t epochNow() override { return seconds_; }

 private:
  int64_t seconds_ = 0;
};

class StatsHost {
 public:
  explicit StatsHost(const std::string& netDir = "NET/") : netDir_(netDir) {
    host.makeDir(netDir_);
    network.index = 0;
    network.name = "TESTNET";
    network.directory = host.path(netDir_);
    network.ownSystemNumber = 1;
  }

  // Both of the day's tables saved, as the end of a run saves them; true
  // when both saves succeed.
  bool saveTables() {
    bool subTypes = saveSubTypeTable(daily, os, network);
    bool systems = saveSystemTable(daily, os, network);
    return subTypes && systems;
  }
  // The tables saved, then dropped: the next use loads them from the files
  // again, as a later run of the day does.
  void endRun() {
    saveTables();
    daily = DailyTables{};
  }

  void put(const std::string& name, const std::string& bytes) const { host.write(netDir_ + name, bytes); }
  std::string get(const std::string& name) const { return host.read(netDir_ + name); }
  bool has(const std::string& name) const { return host.exists(netDir_ + name); }
  void makeDir(const std::string& name) const { host.makeDir(netDir_ + name); }
  void removeDir(const std::string& name) const { host.remove(netDir_ + name); }
  std::vector<std::string> files() const { return host.list(netDir_); }
  // Every file's content by name.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> all;
    for (const auto& f : files()) all[f] = get(f);
    return all;
  }
  std::string dir() const { return host.path(netDir_); }

  TempHost host;
  ClockPlatform os;
  NetworkView network;
  DailyTables daily;
  int daysLogged = 7;

 private:
  std::string netDir_;
};

}  // namespace tarvelin::testing
