// What a run reads otherwise than the sysop meant it, said in words that the
// meter prints on standard error and the viewer's `check` reports as
// problems, so that both say the same: an argument that is not the ".N" a
// board passes, a network number that selects no network, and the lines of
// KOVA.INI's [Tarvelin] section that no lookup reads as they were written.
// Nothing here prints or ends a run.
#pragma once

#include <string>
#include <vector>

#include "host/host_records.h"
#include "host/host_setup.h"
#include "ini/ini_file.h"
#include "platform/platform.h"

namespace tarvelin {

// What is wrong with a run's arguments (argument 0 excluded), said as what
// was read: empty when they are one argument, a full stop and one to four
// digits, which reads as the number they spell. Otherwise the count ("no
// argument", "2 arguments (...)") or the argument and the network number it
// reads as (readNetworkNumber).
std::string argumentProblem(const std::vector<std::string>& args);

// Why no network of the table read from `dataDirectory` (`networks`) is
// selected by a number: the file is missing or cannot be opened (the run
// tells the two apart no more than it reads them apart), holds no network,
// or holds so many ("DATA/NETWORKS.DAT holds 2 networks, .0 to .1").
std::string networkTableReach(platform::Platform& os, const std::string& dataDirectory,
                              const std::vector<NetworkRecord>& networks);

// The lines of the section that `ini` holds (opened or read, with its
// survey of the file) that a run of the network `networkName` does not read
// as they were written, one sentence each, naming the file, the line and
// the setting in force: a line without "=", a key that does not start in the
// first column, a key that is none of the section's (TRAFFIC_LOG,
// DAYS_LOGGED, LOCK_WAIT, each also as KEY[NETWORK], the network one of
// `networks`), a key set again below its first line, a line that looks like
// the section's header but is none, a second header of the section, lines
// past the 30 that are loaded; of the keys the run consults, a TRAFFIC_LOG
// value that is neither yes nor no and a DAYS_LOGGED or LOCK_WAIT that is no
// number, below 1 or out of the 16-bit range; and a section without any
// TRAFFIC_LOG line for the network, which leaves logging off. `sectionRead`
// tells whether the section's lines were loaded (it was found or
// appended); `settings` are settingsOf's for them.
std::vector<std::string> settingsProblems(IniFile& ini, bool sectionRead, const std::string& networkName,
                                          const std::vector<NetworkRecord>& networks, const RunSettings& settings);

// Of a script whose "#!" line names an interpreter that cannot be started
// (ChildPlan::interpreter, interpreterProblem): "its "#!" line names
// /no/such, which does not exist", a carriage return at the name's end
// named as such (a script saved with DOS line ends).
std::string interpreterText(const std::string& interpreter, const std::string& problem);

// The remedy for a processor file that may not be executed: "chmod +x" and
// its path, without a leading "./".
std::string chmodAdvice(const std::string& path);

// The days of daily reports that the settings keep, with where they come
// from: "7 (default)", "14 (from DAYS_LOGGED)", "7 (default; DAYS_LOGGED
// reads as -31073)".
std::string daysInForceText(const RunSettings& settings);

}  // namespace tarvelin
