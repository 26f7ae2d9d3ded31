#include "host/host_setup.h"

#include "common/ascii.h"
#include "common/number.h"
#include "common/path.h"
#include "fileio/run_lock.h"
#include "fileio/shared_file.h"
#include "ini/ini_line.h"
#include "platform/names.h"
#include "core/fatal.h"

namespace tarvelin {

int16_t readNetworkNumber(const std::string& argument) {
  std::string digits = argument.size() > 1 ? argument.substr(1, 4) : std::string();
  return toNumber16(digits);
}

std::string hostPath(const std::string& mainDirectory, const std::string& path) {
  return platform::isAbsolutePath(path) ? path : mainDirectory + path;
}

std::optional<ConfigRecord> readHostConfig(platform::Platform& os, const std::string& mainDirectory) {
  fileio::Stream in = fileio::openStream(os, mainDirectory + "CONFIG.DAT", "rb");
  if (!in) return std::nullopt;
  ConfigRecord config;
  config.bytes.fill(0);
  fileio::readStream(config.bytes.data(), 1, config.bytes.size(), in);
  fileio::closeStream(in);
  return config;
}

std::string dataDirectoryOf(const ConfigRecord& config, const std::string& mainDirectory) {
  return hostPath(mainDirectory, config.dataDirectory());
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

std::optional<NetworkView> networkViewOf(const std::vector<NetworkRecord>& networks, int16_t number) {
  if (number < 0 || static_cast<size_t>(number) >= networks.size()) return std::nullopt;
  NetworkView view;
  const NetworkRecord& n = networks[static_cast<size_t>(number)];
  view.index = number;
  view.name = n.networkName;
  view.directory = n.networkDirectory;
  view.ownSystemNumber = n.ownSystemNumber;
  return view;
}

RunSettings settingsOf(IniFile& ini, const std::string& networkName) {
  // Everything that allocates comes first; the result is filled in last,
  // by moves that cannot throw, so that a refused allocation never leaves
  // a half-made result to unwind.
  std::string name = upperAscii(networkName);
  std::string ownKey = "TRAFFIC_LOG[" + name + "]";
  std::string value = ini.getValue(ownKey);
  // A value of its own decides for the network, whatever it says; only a
  // missing or empty one falls back to the general key.
  bool trafficLog = false;
  std::string trafficLogKey;
  if (!value.empty()) {
    trafficLog = ini::isTrueValue(value);
    trafficLogKey = std::move(ownKey);
  } else {
    trafficLog = ini.isTrue("TRAFFIC_LOG");
    if (ini.findKey("TRAFFIC_LOG") >= 0) trafficLogKey = "TRAFFIC_LOG";
  }
  int16_t days = 0;
  std::string daysKey;
  if (trafficLog) {
    daysKey = "DAYS_LOGGED[" + name + "]";
    days = toNumber16(ini.getValue(daysKey));
    if (days == 0) {
      daysKey = "DAYS_LOGGED";
      days = toNumber16(ini.getValue(daysKey));
    }
    if (days == 0) {
      days = kDefaultDaysLogged;
      daysKey.clear();
    }
  }
  std::string waitKey = "LOCK_WAIT[" + name + "]";
  int16_t wait = toNumber16(ini.getValue(waitKey));
  if (wait <= 0) {
    waitKey = "LOCK_WAIT";
    wait = toNumber16(ini.getValue(waitKey));
  }
  if (wait <= 0) {
    wait = kDefaultRunLockWaitSeconds;
    waitKey.clear();
  }
  RunSettings s;
  s.trafficLog = trafficLog;
  s.daysLogged = days;
  s.lockWaitSeconds = wait;
  s.trafficLogKey = std::move(trafficLogKey);
  s.daysLoggedKey = std::move(daysKey);
  s.lockWaitKey = std::move(waitKey);
  return s;
}

std::optional<std::string> packetFileTarget(platform::Platform& os, const std::string& home,
                                            const std::string& directory, const std::string& name,
                                            bool mayBeLink) {
  if (home.empty() || !mayBeLink) return directory + name;
  // The target lies in `home` when what stands before its base name and the
  // one separator is `home` itself (separators as the platform writes them).
  std::string target = os.canonicalPath(directory + name);
  size_t slash = target.size() - baseName(target).size();
  if (target.empty() || slash == 0 || slash - 1 != home.size() || target.compare(0, home.size(), home) != 0)
    return std::nullopt;
  return target;
}

std::vector<platform::Platform::FoundFile> listNetworkFiles(platform::Platform& os, const std::string& directory) {
  return os.findFilesNotingLinks(directory + "*.NET");
}

void forEachPendingFile(platform::Platform& os, const std::string& directory,
                        const std::vector<platform::Platform::FoundFile>& listed,
                        const std::function<bool(const std::string& name)>& skip,
                        const std::function<void(const std::string& name, const std::optional<std::string>& target)>& visit) {
  // An entry that the listing showed as a plain file leads to itself, in the
  // directory `home`: only the others are resolved, a look at the disk each.
  const std::string home = os.canonicalPath(directory);
  for (const platform::Platform::FoundFile& found : listed) {
    const std::string& name = found.name;
    if (!platform::matchesWildcard("P*.NET", name)) continue;
    if (skip && skip(name)) continue;
    visit(name, packetFileTarget(os, home, directory, name, found.mayBeLink));
  }
}

std::string linkTargetOf(platform::Platform& os, const std::string& path) {
  const std::string target = os.canonicalPath(path);
  if (target.empty()) return {};
  const std::string base = baseName(path);
  const std::string directory = path.substr(0, path.size() - base.size());
  const std::string home = os.canonicalPath(directory.empty() ? "." : directory);
  if (home.empty()) return {};
  // The path itself when what stands before the target's base name and the
  // one separator is the directory's canonical path, under the same name
  // (in any case: the platform may give the name as it stands on disk).
  const std::string targetBase = baseName(target);
  const size_t slash = target.size() - targetBase.size();
  const bool same = slash != 0 && slash - 1 == home.size() && target.compare(0, home.size(), home) == 0 &&
                    platform::sameNameIgnoringCase(targetBase, base);
  return same ? std::string() : target;
}

std::string linkedSettingsAdvice(const std::string& target) {
  return "add a [Tarvelin] section with " + std::string(kDefaultSettingsAdvice) + " to " + target;
}

}  // namespace tarvelin
