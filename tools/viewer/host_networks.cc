/*
 * Follows a host's files from CONFIG.DAT to the data directory to NETWORKS.DAT and lists the
 * networks that have a directory. When either file yields nothing, the reason goes into the
 * problems and read stays false, which callers must check before they use the list.
 */
#include "viewer/host_networks.h"

#include "host/host_setup.h"
#include "platform/names.h"

namespace tarvelin::viewer {

HostNetworks hostNetworks(platform::Platform& os, const std::string& mainDirectory, Problems& problems) {
  HostNetworks host;
  // The host's files name their paths from the main directory, which they
  // follow directly: it ends in a separator here.
  std::string main = mainDirectory;
  if (!main.empty() && !platform::isPathSeparator(main.back())) main += '/';
  const std::string shown = main.empty() ? std::string("the current directory") : mainDirectory;
  std::optional<ConfigRecord> config = readHostConfig(os, main);
  if (!config) {
    problems.add(kExitUnreadable, shown + ": no CONFIG.DAT; give the host's main directory");
    return host;
  }
  const std::string data = dataDirectoryOf(*config, main);
  const std::vector<NetworkRecord> records = readNetworkTable(os, data);
  if (records.empty()) {
    problems.add(kExitUnreadable, data + "NETWORKS.DAT: missing or without a whole record; no network to show");
    return host;
  }
  // Set before the records are sorted out, so read may be true with an empty list.
  host.read = true;
  for (size_t i = 0; i < records.size(); ++i) {
    std::optional<NetworkView> view = networkViewOf(records, static_cast<int16_t>(i));
    if (!view || view->directory.empty()) continue;
    HostNetwork n;
    // Comes from the record, not the list: if record 1 of three has no directory, the list holds
    // numbers 0 and 2.
    n.number = view->index;
    n.name = view->name;
    n.spelled = view->directory;
    n.directory = os.pathOnDisk(hostPath(main, view->directory));
    host.networks.push_back(std::move(n));
  }
  return host;
}

}  // namespace tarvelin::viewer
