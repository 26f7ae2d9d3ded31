// A packet directory for unit tests of the analysis and the recovery: a
// temporary network directory selected as the network, the tables posts are
// counted into, and a platform that keeps the console output, stops the
// clock and can refuse opens.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "packets/packet_scope.h"
#include "platform/posix_platform.h"
#include "support/files.h"
#include "support/packet_builder.h"

namespace tarvelin::testing {

class TestPlatform : public platform::PosixPlatform {
 public:
  std::string out;
  int64_t clock = 851778000;  // 1996-12-28 13:00:00 UTC
  // Opens for which this answers true fail as not found.
  std::function<bool(const std::string&, const platform::OpenFlags&)> refuse;
  // Opens for which this answers true give the file opened for reading only,
  // so that every write to it fails.
  std::function<bool(const std::string&)> readOnly;
  // The last-write time of TARVELIN.EXE; none: it cannot be opened.
  std::optional<platform::DateTime> programDate;
  int delays = 0;

  std::unique_ptr<platform::File> open(const std::string& path, const platform::OpenFlags& flags,
                                       platform::OpenStatus* status) override {
    if (path == "TARVELIN.EXE") {
      if (!programDate) {
        if (status) *status = platform::OpenStatus::NotFound;
        return nullptr;
      }
      return PosixPlatform::open("/dev/null", flags, status);
    }
    if (refuse && refuse(path, flags)) {
      if (status) *status = platform::OpenStatus::AccessDenied;
      return nullptr;
    }
    if (readOnly && readOnly(path)) {
      platform::OpenFlags ro = flags;
      ro.access = platform::Access::ReadOnly;
      return PosixPlatform::open(path, ro, status);
    }
    return PosixPlatform::open(path, flags, status);
  }
  std::optional<platform::DateTime> lastWriteTime(const std::string& path) override {
    if (path == "TARVELIN.EXE") return programDate;
    return PosixPlatform::lastWriteTime(path);
  }
  int64_t epochNow() override { return clock; }
  void delay(int) override { ++delays; }
  void writeOut(std::string_view text) override { out.append(text); }
  void flushOut() override {}
};

class PacketDir {
 public:
  PacketDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelin-packets-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl + "/";
    network.index = 0;
    network.name = "TESTNET";
    network.directory = dir;
  }
  ~PacketDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(dir + name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read(const std::string& name) const {
    return readFileBytes(dir + name).value_or("<missing>");
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir + name); }

  // The counter to hand the analysis: posts are counted only with traffic
  // logging on.
  TrafficCounter* counting() { return trafficLog ? &counter : nullptr; }

  TestPlatform os;
  Console console{os};
  NetworkView network;
  HostData hostData;
  DailyTables daily;
  PacketScope scope{os, console, network};
  TrafficCounter counter{hostData, daily, os, console, network};
  bool trafficLog = false;
  std::string dir;
};

}  // namespace tarvelin::testing
