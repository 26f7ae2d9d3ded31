// The host data over a temporary host directory for the host-data tests:
// relative paths resolve inside the host's root, standard output is
// captured, and records are built field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/host_data.h"
#include "platform/posix_platform.h"
#include "core/console.h"
#include "host/host_records.h"
#include "core/network_view.h"
#include "support/temp_host.h"

namespace tarvelin::testing {

// PosixPlatform with the host's root as its current directory, and standard
// output kept in `out`.
class RootedPlatform : public platform::PosixPlatform {
 public:
  explicit RootedPlatform(std::string root) : root_(std::move(root)) {}

  std::unique_ptr<platform::File> open(const std::string& path, const platform::OpenFlags& flags,
                                       platform::OpenStatus* status) override {
    ++opens[path];
    return PosixPlatform::open(rooted(path), flags, status);
  }
  bool exists(const std::string& path) override { return PosixPlatform::exists(rooted(path)); }
  platform::OpenStatus directoryAccess(const std::string& path) override {
    return PosixPlatform::directoryAccess(rooted(path));
  }
  bool remove(const std::string& path) override { return PosixPlatform::remove(rooted(path)); }
  bool rename(const std::string& from, const std::string& to) override {
    return PosixPlatform::rename(rooted(from), rooted(to));
  }
  std::optional<platform::DateTime> lastWriteTime(const std::string& path) override {
    return PosixPlatform::lastWriteTime(rooted(path));
  }
  std::string currentDirectory() override { return root_; }
  std::vector<std::string> findFiles(const std::string& pattern) override {
    return PosixPlatform::findFiles(rooted(pattern));
  }
  void writeOut(std::string_view text) override { out.append(text); }
  void flushOut() override {}

  std::string out;
  // How often each path (as asked for) was opened.
  std::map<std::string, int> opens;

 private:
  std::string rooted(const std::string& path) const {
    return !path.empty() && path[0] == '/' ? path : root_ + path;
  }
  std::string root_;
};

// A SUBS.DAT record.
inline std::string subBoard(uint16_t netType, uint8_t netFlags = 0, int8_t netIndex = 0,
                            uint8_t boardFlags = 0) {
  std::string r(63, '\0');
  r[40] = static_cast<char>(netIndex);
  r[53] = static_cast<char>(boardFlags);
  r[54] = static_cast<char>(netFlags);
  r[61] = static_cast<char>(netType & 0xFF);
  r[62] = static_cast<char>(netType >> 8);
  return r;
}

struct Net {
  std::string name;
  std::string directory;
  uint16_t ownSystemNumber = 1;
};

// A NETWORKS.DAT record, built from its bytes.
inline NetworkRecord networkRecord(const Net& n) {
  std::string r(NetworkRecord::kSize, '\0');
  std::memcpy(r.data() + 1, n.name.data(), n.name.size());
  std::memcpy(r.data() + 17, n.directory.data(), n.directory.size());
  r.replace(86, 2, u16le(n.ownSystemNumber));
  return NetworkRecord::decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(r.data()), r.size()));
}

// The networks the host-data tests start from: 0 TESTNET in NET/, 1 net2 in
// NET2/ and 2 Other in NET3/.
inline std::vector<Net> standardNetworks() {
  return {{"TESTNET", "NET/", 1}, {"net2", "NET2/", 2}, {"Other", "NET3/", 3}};
}

// Host directory DATA/, the standard networks with network 0 selected, and
// the host data with nothing loaded.
class HostDataTest : public ::testing::Test {
 protected:
  HostDataTest() : os(host.root()), console(os) { setNetworks(standardNetworks()); }

  // Replaces the network table and selects entry `selected` of it, as the
  // run's selection fills in its view.
  void setNetworks(const std::vector<Net>& nets, int16_t selected = 0) {
    networks.clear();
    for (const Net& n : nets) networks.push_back(networkRecord(n));
    const NetworkRecord& chosen = networks.at(static_cast<size_t>(selected));
    network = NetworkView{selected, chosen.networkName, chosen.networkDirectory, chosen.ownSystemNumber, {}};
  }
  void writeSubBoards(const std::vector<std::string>& records, const std::string& tail = "") {
    std::string file;
    for (const auto& r : records) file += r;
    host.write("DATA/SUBS.DAT", file + tail);
  }

  TempHost host;
  RootedPlatform os;
  Console console;
  std::string dataDirectory = "DATA/";
  std::vector<NetworkRecord> networks;
  NetworkView network;
  HostData data;
};

}  // namespace tarvelin::testing
