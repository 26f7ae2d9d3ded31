#include "viewer/host_check.h"

#include <algorithm>
#include <sstream>

#include "common/defaults.h"
#include "fileio/run_lock.h"
#include "host/host_setup.h"
#include "host/setup_problems.h"
#include "ini/ini_file.h"
#include "packets/compressed_container.h"
#include "stats/file_names.h"
#include "stats/table.h"
#include "viewer/input.h"
#include "viewer/packet_listing.h"

namespace tarvelin::viewer {

namespace {

// Keeps references to both streams, so they must outlive it. Calling line() alone never affects
// the result; a finding that should count needs problem() as well.
class Check {
 public:
  Check(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  void line(const std::string& text) { out_ << text << '\n'; }
  void problem(CheckCode code, const std::string& text) {
    err_ << "tarvelin-stats: check: " << text << '\n';
    // The code only ever rises, so a lesser problem found later cannot hide a graver one. The
    // numeric order of CheckCode is therefore its order of severity, and new values must be placed
    // with that in mind.
    worst_ = std::max(worst_, static_cast<int>(code));
  }
  int worst() const { return worst_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  int worst_ = kCheckHealthy;
};

std::string yesNo(bool b) { return b ? "yes" : "no"; }

// How the system starts a DOS program that has no runner, and what the
// sysop can do when it cannot.
#ifdef _WIN32
const char* const kDosStartedBySystem = "started by the system's DOS machine (32-bit Windows)";
const char* const kDosNotStarted = "a DOS program (\"MZ\" without a PE header), which 64-bit Windows does not start: "
                                   "use the network's Windows NETWRK1.EXE, run the board on 32-bit Windows (its DOS "
                                   "machine starts DOS programs), or run the board under Linux, where "
                                   "TARVELIN_DOS_RUNNER hands the program to a DOS emulator";
const char* const kDosKind = "a DOS program, \"MZ\" without a PE header";
#else
const char* const kDosStartedBySystem = "started through binfmt_misc";
const char* const kDosNotStarted = "a DOS or Windows program: set TARVELIN_DOS_RUNNER or register the format with "
                                   "binfmt_misc (see " TARVELIN_README ")";
const char* const kDosKind = "a DOS or Windows program, \"MZ\"";
#endif

void checkProcessor(platform::Platform& os, Check& c) {
  platform::ChildPlan plan = os.planChild("NETWRK1.EXE");
  const std::string& passedOver = plan.notExecutable;
  if (plan.path.empty() && !passedOver.empty()) {
    // The run finds no program it may start, and exits with 255.
    if (plan.notExecutableKind == platform::ProgramKind::DosExecutable) {
      c.line("processor: " + passedOver + " (" + kDosKind + ", not executable)");
      c.problem(kCheckNoProcessor, passedOver + " is a DOS or Windows program (\"MZ\") that may not be executed: set "
                                                "TARVELIN_DOS_RUNNER, which runs it whatever its mode, or " +
                                                chmodAdvice(passedOver) + " and register the format with binfmt_misc");
    } else {
      c.line("processor: " + passedOver + " (not executable: " + chmodAdvice(passedOver) + ")");
      c.problem(kCheckNoProcessor, passedOver + " is not executable: " + chmodAdvice(passedOver) +
                                       "; the run exits with 255 and does not hand the mail off");
    }
    return;
  }
  if (plan.path.empty()) {
    c.line("processor: none found");
    c.problem(kCheckNoProcessor, "no executable NETWRK1.EXE (any case) in the main directory or on PATH");
    return;
  }
  // A file of the name that comes first but may not run: the run starts the
  // one found after it.
  if (!passedOver.empty()) c.line("  passed over: " + passedOver + " (not executable: " + chmodAdvice(passedOver) + ")");
  if (!plan.refusal.empty()) {
    c.line("processor: " + plan.path + " (cannot be started: " + plan.refusal + ")");
    c.problem(kCheckNoProcessor, plan.path + " cannot be started: " + plan.refusal);
    return;
  }
  switch (plan.kind) {
    case platform::ProgramKind::Native:
      c.line("processor: " + plan.path + " (a native program)");
      return;
    case platform::ProgramKind::Script:
      if (!plan.interpreterProblem.empty()) {
        const std::string why = interpreterText(plan.interpreter, plan.interpreterProblem);
        c.line("processor: " + plan.path + " (a script that cannot be started: " + why + ")");
        c.problem(kCheckNoProcessor, plan.path + " cannot be started: " + why + "; the run exits with 255");
        return;
      }
      c.line("processor: " + plan.path + " (a script with its interpreter line)");
      return;
    case platform::ProgramKind::Other:
      c.line("processor: " + plan.path + " (no known format: run by /bin/sh unless binfmt_misc knows it)");
      return;
    case platform::ProgramKind::DosExecutable:
      break;
  }
  if (!plan.runner.empty()) {
    std::string words;
    for (const auto& w : plan.runner) words += (words.empty() ? "" : " ") + w;
    c.line("processor: " + plan.path + " (" + kDosKind + "), started as: " + words + " " + plan.path + " .N");
    if (plan.runnerPath.empty())
      c.problem(kCheckNoProcessor, "the runner " + plan.runner[0] + " named by TARVELIN_DOS_RUNNER is not found");
    return;
  }
  if (plan.dosFormatRegistered) {
    c.line("processor: " + plan.path + " (" + kDosKind + "), " + kDosStartedBySystem);
    return;
  }
  c.line("processor: " + plan.path + " (" + kDosKind + "), and nothing to start it");
  c.problem(kCheckNoProcessor, plan.path + " is " + kDosNotStarted);
}

void checkPackets(platform::Platform& os, const std::string& directory, Check& c) {
  uint64_t bytes = 0, compressed = 0, damaged = 0, walked = 0;
  // The files the run would meter, found as the run finds them.
  forEachPendingFile(os, directory, listNetworkFiles(os, directory), {},
                     [&](const std::string& name, const std::optional<std::string>& target) {
    if (!target) {
      c.line("  passed over: " + name + " (a link to a file outside the network directory; the run leaves it)");
      return;
    }
    ++walked;
    OpenFailure failure;
    auto source = FileSource::open(os, directory + name, failure);
    if (!source) {
      // The run would end at this file with "Cannot open" and the hand-off.
      c.problem(kCheckStatisticsLost, failure.message + " (the run stops metering there)");
      return;
    }
    bytes += source->size();
    Problems ignored;
    std::ostringstream discard;
    PacketListSummary s = listPacketFile(*source, name, PacketListOptions{}, discard, ignored);
    if (s.compressed) ++compressed;
    if (s.invalid > 0 || s.shortTail || s.cutShort || s.containerDamaged) {
      ++damaged;
      c.line("  damaged: " + name + " (the run repairs it, or leaves a damaged compressed file as it is)");
    }
  });
  c.line("pending packet files: " + std::to_string(walked) + ", " + std::to_string(bytes) + " bytes, " +
         std::to_string(compressed) + " compressed, " + std::to_string(damaged) + " damaged");
}

// The network's run lock. The run takes it before anything else in the
// directory and keeps it until its processor has ended; held by another
// run for the whole of its wait, or found to be something no run can hold,
// the run hands the mail on without metering. The platform's probe asks
// what the run's tryLock would meet without making, writing or holding
// anything.
void checkRunLock(platform::Platform& os, const std::string& directory, int waitSeconds, Check& c) {
  const std::string path = directory + fileio::kRunLockName;
  const std::string name = fileio::kRunLockName;
  platform::LockStatus status = os.probeLock(path);
  switch (status) {
    case platform::LockStatus::Missing:
    case platform::LockStatus::NoFileHere:
      return;
    case platform::LockStatus::Ok:
      c.line(name + ": left by a run that ended without letting it go; the run takes it over");
      return;
    case platform::LockStatus::Held:
      c.line(name + ": another run holds it");
      c.problem(kCheckStatisticsLost, path + " is held by another run: a run now waits " +
                                          std::to_string(waitSeconds) + (waitSeconds == 1 ? " second" : " seconds") +
                                          " for it, then hands off without metering");
      return;
    default:
      break;
  }
  const std::string reason = status == platform::LockStatus::OtherError ? os.errorText() : std::string();
  c.line(name + ": cannot serve as the run lock; the run hands off without metering");
  c.problem(kCheckStatisticsLost,
            fileio::unusableLockText(path, status, reason) + "; a run hands off without metering");
}

// Today's tables: one that exists but cannot be read is left as it is, and
// the run's counts for it are not kept.
void checkTodaysTables(platform::Platform& os, const std::string& directory, Check& c) {
  platform::DateTime now = os.now();
  for (TableKind kind : {TableKind::SubType, TableKind::System}) {
    const std::string path = dailyTableName(directory, kind, now.month, now.day);
    const FileResult read = forKind(kind, [&](auto k) { return Table<decltype(k)>::order(os, path); });
    if (read == FileResult::Unreadable)
      c.problem(kCheckStatisticsLost, path + " exists but cannot be read: the run leaves it as it is and keeps "
                                             "none of today's counts of that kind");
  }
}

// The report's last line, and the exit code.
int concluded(Check& c) {
  c.line(c.worst() == kCheckHealthy ? "ok: the run would hand off and keep its statistics"
                                    : "problems found (see standard error)");
  return c.worst();
}

}  // namespace

int checkHost(platform::Platform& os, const std::string& bbsDirectory, const std::string& argument,
              std::ostream& out, std::ostream& err) {
  Check c(out, err);
  if (!bbsDirectory.empty() && !os.changeDirectory(bbsDirectory)) {
    c.problem(kCheckStatisticsLost, bbsDirectory + ": not a directory that can be entered");
    checkProcessor(os, c);
    return concluded(c);
  }
  std::string main = os.currentDirectory();
  const bool mainWritable = os.directoryWritable(main);
  c.line("main directory: " + main + " (writable: " + yesNo(mainWritable) + ")");
  int16_t number = readNetworkNumber(argument);
  const std::string misread = argumentProblem({argument});
  if (!misread.empty()) c.line("argument: " + misread);
  std::optional<ConfigRecord> config = readHostConfig(os);
  if (!config) {
    c.line("CONFIG.DAT: missing; the run prints \"CONFIG.DAT not found.\" and hands off with .0");
    c.problem(kCheckStatisticsLost, "CONFIG.DAT not found in " + main);
    checkProcessor(os, c);
    return concluded(c);
  }
  std::string data = dataDirectoryOf(*config);
  c.line("data directory: " + data + " (" + (os.directoryAccess(data) == platform::OpenStatus::Ok ? "found" : "missing") + ")");
  std::vector<NetworkRecord> networks = readNetworkTable(os, data);
  std::string handedOff = ".";
  handedOff += std::to_string(number);
  if (networks.empty()) {
    const bool there = os.exists(data + "NETWORKS.DAT");
    c.line("NETWORKS.DAT: " + networkTableReach(os, data, networks) +
           (there ? "" : " (no file of that name, in any case)"));
  } else {
    c.line("NETWORKS.DAT: " + std::to_string(networks.size()) + " network(s)");
  }
  std::optional<NetworkView> selected = networkViewOf(networks, number);
  if (!selected) {
    c.line("network " + std::to_string(number) + ": not configured; the run hands off with " + handedOff);
    if (!misread.empty())
      c.problem(kCheckWrongArgument, misread + ", which selects no network; the run meters nothing and hands off "
                                               "with " + handedOff);
    c.problem(kCheckStatisticsLost, "network " + std::to_string(number) + " is not configured: " +
                                        networkTableReach(os, data, networks));
    checkProcessor(os, c);
    return concluded(c);
  }
  const NetworkView& network = *selected;
  if (!misread.empty())
    c.problem(kCheckWrongArgument, misread + "; the run meters network " + std::to_string(number) + " (" +
                                       network.name + ") and hands off with " + handedOff);
  c.line("network " + std::to_string(number) + ": " + network.name + " in " + network.directory +
         ", own system " + std::to_string(network.ownSystemNumber));
  bool dirFound = os.directoryAccess(network.directory) == platform::OpenStatus::Ok;
  bool dirWritable = dirFound && os.directoryWritable(network.directory);
  c.line("network directory: " + std::string(dirFound ? "found" : "missing") + " (writable: " + yesNo(dirWritable) + ")");

  IniFile ini(os);
  int read = ini.readSection("KOVA.INI", "Tarvelin");
  RunSettings settings;
  const std::string linkedTo = read == -1 ? linkTargetOf(os, ini.filePath()) : std::string();
  if (read == 0) {
    c.line("KOVA.INI: " + ini.filePath() + " cannot be read; traffic logging is off");
    c.problem(kCheckStatisticsLost, ini.filePath() + " exists but cannot be read: nothing is logged");
  } else if (!linkedTo.empty()) {
    // The run adds no section through a link, and logs nothing.
    c.line("KOVA.INI: " + ini.filePath() + " is a link to " + linkedTo +
           ", which has no [Tarvelin]; the run adds none through a link, so traffic logging is off");
    c.line("TRAFFIC_LOG: off (no section through the link)");
    c.problem(kCheckStatisticsLost, ini.filePath() + " is a link to a file without [Tarvelin]: " +
                                        linkedSettingsAdvice(linkedTo));
  } else if (read == -2 && !mainWritable) {
    // Nowhere to make the file: every run logs nothing until it is there.
    c.line("KOVA.INI: missing, and the main directory cannot be written: the run cannot create it, so traffic "
           "logging is off");
    c.line("TRAFFIC_LOG: off (KOVA.INI cannot be created)");
    c.problem(kCheckStatisticsLost, "KOVA.INI cannot be created in " + main +
                                        " (the main directory cannot be written): traffic logging is off; let the "
                                        "board's user write there, or put a KOVA.INI with a [Tarvelin] section (" +
                                        std::string(kDefaultSettingsAdvice) + ") in it or in its parent");
  } else if (read < 0) {
    c.line(std::string("KOVA.INI: ") + (read == -2 ? "missing; the run creates it in the main directory"
                                                   : ini.filePath() + " has no [Tarvelin]; the run appends it") +
           " with " + std::string(kDefaultSettingsAdvice));
    settings.trafficLog = true;
    settings.daysLogged = kDefaultDaysLogged;
  } else {
    c.line("KOVA.INI: " + ini.filePath() + ", section [Tarvelin]");
    settings = settingsOf(ini, network.name);
  }
  if (read != 0 && linkedTo.empty() && (read != -2 || mainWritable)) {
    c.line("TRAFFIC_LOG: " + std::string(settings.trafficLog ? "on" : "off") + " (" +
           (!settings.trafficLogKey.empty() ? "from " + settings.trafficLogKey
            : read == 1                     ? std::string("no TRAFFIC_LOG line")
                                            : std::string("default")) +
           ")");
    if (settings.trafficLog) c.line("DAYS_LOGGED: " + daysInForceText(settings));
  }
  // The lines the run does not read as they were written, each named with
  // what is in force instead.
  if (read == 1 || (read == -1 && linkedTo.empty()))
    for (const std::string& problem : settingsProblems(ini, read == 1, network.name, networks, settings))
      c.problem(kCheckSettingsMisread, problem);
  // The wait is read before the lock, from the section as it stands (the
  // default when it cannot be read or is missing), with logging on or off.
  int lockWait = kDefaultRunLockWaitSeconds;
  std::string lockWaitKey;
  if (read == 1) {
    lockWait = settings.lockWaitSeconds;
    lockWaitKey = settings.lockWaitKey;
  }
  c.line("LOCK_WAIT: " + std::to_string(lockWait) + " (" +
         (lockWaitKey.empty() ? "default" : "from " + lockWaitKey) + ")");
  if (settings.trafficLog) {
    if (!dirWritable)
      c.problem(kCheckStatisticsLost, "the network directory " + network.directory +
                                          " cannot be written: the day's tables would be lost");
    // Found is a plain file that can be read, as the run opens them.
    auto readable = [&os](const std::string& path) {
      OpenFailure failure;
      return FileSource::open(os, path, failure) != nullptr;
    };
    for (const char* name : {"SUBS.DAT", "SUBS.XTR"})
      c.line(std::string(name) + ": " + (readable(data + name) ? "found" : "missing"));
    for (const char* name : {"BBSDATA.NET", "CALLOUT.NET"})
      c.line(std::string(name) + ": " + (readable(network.directory + name) ? "found" : "missing"));
    if (!readable(data + "SUBS.DAT"))
      c.problem(kCheckMailStops, data + "SUBS.DAT is missing with traffic logging on: the run ends with "
                                        "exit code 1 and does not hand off");
  }
  if (dirFound) checkRunLock(os, network.directory, lockWait, c);
  if (dirFound && settings.trafficLog) checkTodaysTables(os, network.directory, c);
  if (dirFound) checkPackets(os, network.directory, c);
  checkProcessor(os, c);
  return concluded(c);
}

}  // namespace tarvelin::viewer
