#include "host/host_setup.h"

#include "common/ascii.h"
#include "common/number.h"
#include "fileio/shared_file.h"
#include "ini/ini_line.h"
#include "run/fatal.h"

namespace tarvelin {

int16_t readNetworkNumber(const std::string& argument) {
  std::string digits = argument.size() > 1 ? argument.substr(1, 4) : std::string();
  return toNumber16(digits);
}

std::optional<ConfigRecord> readHostConfig(platform::Platform& os) {
  fileio::Stream in = fileio::openStream(os, "CONFIG.DAT", "rb");
  if (!in) return std::nullopt;
  ConfigRecord config;
  config.bytes.fill(0);
  fileio::readStream(config.bytes.data(), 1, config.bytes.size(), in);
  fileio::closeStream(in);
  return config;
}

std::vector<NetworkRecord> readNetworkTable(platform::Platform& os, const std::string& dataDirectory) {
  std::vector<NetworkRecord> networks;
  fileio::Stream in = fileio::openStream(os, dataDirectory + "NETWORKS.DAT", "rb");
  if (!in) return networks;
  int64_t length = in->file().size();
  size_t count = length > 0 ? static_cast<size_t>(length) / NetworkRecord::kSize : 0;
  if (count > 0) {
    // Numbers are 16 bits wide: records past 32767 can never be selected.
    if (count > 32768) count = 32768;
    std::vector<uint8_t> image = guardedAlloc(static_cast<int32_t>(count * NetworkRecord::kSize));
    size_t got = fileio::readStream(image.data(), NetworkRecord::kSize, count, in);
    networks.reserve(got);
    for (size_t i = 0; i < got; ++i)
      networks.push_back(NetworkRecord::decode(
          std::span<const uint8_t>(image).subspan(i * NetworkRecord::kSize, NetworkRecord::kSize)));
  }
  fileio::closeStream(in);
  return networks;
}

NetworkView networkViewOf(const std::vector<NetworkRecord>& networks, long number) {
  NetworkView view;
  if (number < 0 || static_cast<size_t>(number) >= networks.size()) return view;
  const NetworkRecord& n = networks[static_cast<size_t>(number)];
  view.index = number;
  view.name = n.networkName;
  view.directory = n.networkDirectory;
  view.ownSystemNumber = n.ownSystemNumber;
  return view;
}

RunSettings settingsOf(IniFile& ini, const std::string& networkName) {
  RunSettings s;
  std::string name = upperAscii(networkName);
  std::string ownKey = "TRAFFIC_LOG[" + name + "]";
  std::string value = ini.getValue(ownKey);
  // A value of its own decides for the network, whatever it says; only a
  // missing or empty one falls back to the general key.
  if (!value.empty()) {
    s.trafficLog = ini::isTrueValue(value);
    s.trafficLogKey = ownKey;
  } else {
    s.trafficLog = ini.isTrue("TRAFFIC_LOG");
    if (ini.findKey("TRAFFIC_LOG") >= 0) s.trafficLogKey = "TRAFFIC_LOG";
  }
  if (s.trafficLog) {
    std::string daysKey = "DAYS_LOGGED[" + name + "]";
    int16_t days = toNumber16(ini.getValue(daysKey));
    if (days == 0) {
      daysKey = "DAYS_LOGGED";
      days = toNumber16(ini.getValue(daysKey));
    }
    if (days == 0) {
      days = 7;
      daysKey.clear();
    }
    s.daysLogged = days;
    s.daysLoggedKey = daysKey;
  }
  return s;
}

}  // namespace tarvelin
