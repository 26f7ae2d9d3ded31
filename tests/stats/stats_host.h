// A network directory for the statistics tests: a run context with network 0
// selected in a temporary NET/ directory, traffic logging on, and a clock
// that stands still at whatever moment the test sets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "driver/run_context.h"
#include "platform/posix_platform.h"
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
    select(ctx);
  }

  // Selects this host's network in a context of the test's own (a second run).
  void select(RunContext& c) const {
    NetworkRecord n;
    n.networkName = "TESTNET";
    n.networkDirectory = host.path(netDir_);
    n.ownSystemNumber = 1;
    c.networks = {n};
    c.select(0);
    c.trafficLog = true;
    c.daysLogged = 7;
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
  RunContext ctx{os};

 private:
  std::string netDir_;
};

}  // namespace tarvelin::testing
