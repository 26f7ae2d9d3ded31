// What the host itself says about the codes the tables count by: the name
// of the sub-board that carries a sub-type (SUBS.DAT, SUBS.XTR's "@" lines),
// what the system directory (BBSDATA.NET) holds for a system, and how many
// days of daily reports the meter keeps (DAYS_LOGGED). All of it is read
// through the meter's own host readers, as a run in the host's main
// directory reads it, and none of it is needed: a host file that is missing
// or cannot be read leaves the codes as they are, without a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/network_view.h"
#include "host/host_records.h"
#include "platform/platform.h"

namespace tarvelin::viewer {

// The network whose directory is `directory`: the host's main directory is
// the directory above it, whose CONFIG.DAT names the data directory that
// holds NETWORKS.DAT; the first record that leads, as a run in the main
// directory finds it, to `directory` is the network. None when any of that
// is missing or no record leads there.
struct NetworkOfDirectory {
  std::string mainDirectory;  // ends in a path separator, or is empty
  std::string dataDirectory;
  std::vector<NetworkRecord> networks;
  NetworkView view;  // the network; its directory as the host spells it
};
std::optional<NetworkOfDirectory> findHostNetwork(platform::Platform& os, const std::string& directory);

// The sub-board that carries a sub-type in the network. Texts are DOS text
// (code page 437) as the host files hold them.
struct BoardName {
  std::string name;         // the sub-board's name in SUBS.DAT; may be empty
  std::string description;  // its "@" line in SUBS.XTR; may be empty
  uint32_t subBoard = 0;    // its place in SUBS.DAT, from 0
  bool hostedHere = false;  // this system hosts it in the network
  // What the views show: the name, else the description.
  const std::string& shown() const { return name.empty() ? description : name; }
};

// A system's record in the network's system directory.
struct SystemEntry {
  std::string name;   // may be empty
  std::string phone;  // may be empty
  uint16_t hops = 0;
  uint16_t via = 0;      // the neighbour it is reached through
  bool routed = false;  // false: the directory gives it no route
};

class HostNames {
 public:
  // The board of a sub-type as the tables key it; null when no sub-board of
  // the host carries it in the network, or carries it under no name.
  const BoardName* subType(std::string_view key) const;
  // The system's directory record; null when the directory has none with
  // a name.
  const SystemEntry* system(uint16_t number) const;
  // The network's own system number, 0 when the host is not known.
  uint16_t ownSystem() const { return ownSystem_; }
  bool empty() const { return subTypes_.empty() && systems_.empty() && ownSystem_ == 0; }

  // What a view shows beside the code (DOS text); empty when nothing. A
  // system without a directory name that is the network's own system is
  // "this system".
  std::string subTypeName(std::string_view key) const;
  std::string systemName(uint16_t number) const;

  void addSubType(std::string key, BoardName board);
  void addSystem(uint16_t number, SystemEntry entry);
  void setOwnSystem(uint16_t number) { ownSystem_ = number; }

 private:
  std::unordered_map<std::string, BoardName> subTypes_;
  std::unordered_map<uint16_t, SystemEntry> systems_;
  uint16_t ownSystem_ = 0;
};

// The names for the network whose directory is `directory`: of every
// membership of that network the first one hosted here, else the first
// in the host's order, names its sub-type; of each system number the first
// directory record with a route, else its first record. Empty when the
// host is not found.
HostNames readHostNames(platform::Platform& os, const std::string& directory);

// How many days of daily reports the meter keeps for the network: the
// DAYS_LOGGED that a run in the main directory reads from KOVA.INI, and
// the key it came from ("" for the default).
struct DailyRetention {
  bool known = false;    // the host and its settings were found
  bool logging = false;  // traffic logging on for the network
  int days = 0;
  std::string key;
};
DailyRetention dailyRetention(platform::Platform& os, const std::string& directory);

// The host's record of a sub-type's board or of a system as one JSON
// object (no line break).
std::string boardJson(const BoardName& board);
std::string systemEntryJson(const SystemEntry& entry);

// The note that `show` puts after a table's report: the names the host
// gives to the table's keys, one line each, lines ending in CR LF as the
// report's do; empty when the host names none of them. The report's own
// lines stay as the meter writes them.
std::string namesNote(const std::vector<std::string>& subTypeKeys, const std::vector<uint16_t>& systems,
                      const HostNames& names);

}  // namespace tarvelin::viewer
