// What a run reads before it meters anything, as rules of their own so that
// the meter and the viewer's `check` read a host the same way: CONFIG.DAT of
// the current directory, NETWORKS.DAT of the data directory, the network an
// argument selects, and the run settings of KOVA.INI's [Tarvelin] section.
// Nothing here prints or ends a run; the callers decide what a failure means.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ini/ini_file.h"
#include "common/defaults.h"
#include "platform/platform.h"
#include "host/host_records.h"
#include "core/network_view.h"

namespace tarvelin {

// The network number of the argument: its first character skipped, at most
// the next four characters, read as a number and cut to 16 bits.
int16_t readNetworkNumber(const std::string& argument);

// `path` as a path from `mainDirectory`, the board's main directory ("" for
// the current directory, where a run stands): a relative path is taken from
// the main directory, an absolute one stands as it is. Nothing is added or
// changed in between: the host's files name their directories as the
// platform's paths, separators and all.
std::string hostPath(const std::string& mainDirectory, const std::string& path);

// CONFIG.DAT of the main directory (`mainDirectory`, "" for the current
// directory; a shorter file leaves zero bytes after what it holds); none when
// it cannot be opened.
std::optional<ConfigRecord> readHostConfig(platform::Platform& os, const std::string& mainDirectory = {});

// The data directory that CONFIG.DAT names, as a path from `mainDirectory`
// (hostPath). File names are put right after it, so a data directory the
// record spells without its final separator names files beside it, not in
// it ("DATA" gives "DATANETWORKS.DAT"), as the board's own programs read it.
std::string dataDirectoryOf(const ConfigRecord& config, const std::string& mainDirectory = {});

// NETWORKS.DAT of `dataDirectory`, every whole record (at most 32768: numbers
// are 16 bits wide); no file, no table. A refused allocation throws
// OutOfMemory.
std::vector<NetworkRecord> readNetworkTable(platform::Platform& os, const std::string& dataDirectory);

// The view of entry `number` of the table; none when the number is below 0
// or past the table (the network is not configured). Its directory is
// spelled as the table has it (a run then looks it up on disk once:
// RunContext::select).
std::optional<NetworkView> networkViewOf(const std::vector<NetworkRecord>& networks, int16_t number);

// The settings in force for one network, and where each came from.
struct RunSettings {
  bool trafficLog = false;
  int16_t daysLogged = 0;            // set only with logging on
  int16_t lockWaitSeconds = 0;       // how long a run waits for the network's lock
  std::string trafficLogKey;         // the key that decided, "" when none did
  std::string daysLoggedKey;         // the key that gave the days, "" for the default 7
  std::string lockWaitKey;           // the key that gave the wait, "" for the default
};

// The rule over a loaded section: TRAFFIC_LOG[NAME] (the network's name with
// a-z in capitals) decides when it has a value, whatever it says, else
// TRAFFIC_LOG; with logging on, DAYS_LOGGED[NAME], else DAYS_LOGGED, else 7.
// Whether logging is on or not (the lock is taken either way),
// LOCK_WAIT[NAME], else LOCK_WAIT, else kDefaultRunLockWaitSeconds;
// a wait of no second (0, a negative number, no number) falls back as a
// missing one does.
RunSettings settingsOf(IniFile& ini, const std::string& networkName);

// Where the run opens the packet file `name` of `directory`, as the
// directory's listing found it. A name that the listing showed as a plain
// file (`mayBeLink` false) is opened as it stands, without a look at the
// disk; so is every name when `home`, the directory's canonical path,
// cannot be had. Any other is followed here, once, and opened at the
// canonical path of the file it leads to when that lies in the directory
// itself (a link within it). None when it leads out of the directory (a
// symbolic link out of it: not the network's to repair or expand, and the
// run passes it over) or to nothing. The opens that write through the
// path given never follow a link (OpenFlags), so a link put at either name
// after this look is refused, not written through.
std::optional<std::string> packetFileTarget(platform::Platform& os, const std::string& home,
                                            const std::string& directory, const std::string& name,
                                            bool mayBeLink = true);

// The network directory's listing as a run makes it: "*.NET", once, which
// holds both the packet files (P*.NET) and an expansion's leftover TEMP.NET,
// so that a directory of many thousands of files is read once, not twice.
std::vector<platform::Platform::FoundFile> listNetworkFiles(platform::Platform& os, const std::string& directory);

// The pending packet files of `listed` (listNetworkFiles of `directory`), in
// the listing's order: each P*.NET entry that `skip` does not pass over is
// given to `visit` with where the run opens it (packetFileTarget, against
// the directory's canonical path taken once before the first), none for a
// link that leads out of the directory. Each is resolved just before it is
// visited, after the files before it have been dealt with.
void forEachPendingFile(platform::Platform& os, const std::string& directory,
                        const std::vector<platform::Platform::FoundFile>& listed,
                        const std::function<bool(const std::string& name)>& skip,
                        const std::function<void(const std::string& name, const std::optional<std::string>& target)>& visit);

// Where `path` leads when it is a symbolic link to a file of another name or
// directory (the run writes through no such link): the target's canonical
// path. Empty when the path is no link, or where it leads cannot be had.
std::string linkTargetOf(platform::Platform& os, const std::string& path);

// The sysop's remedy for a KOVA.INI that is a link to a file without the
// section: what to add to the target.
std::string linkedSettingsAdvice(const std::string& target);

}  // namespace tarvelin
