#include "driver/run_settings.h"

#include "common/defaults.h"
#include "fileio/run_lock.h"
#include "host/host_setup.h"
#include "host/setup_problems.h"
#include "ini/ini_file.h"

namespace tarvelin {

namespace {

// KOVA.INI is there, but its section could be neither read nor added. A link
// to a file that has no section is the one case the sysop must mend at the
// link's target: the run adds nothing through a link.
void warnUnopenedSettings(RunContext& ctx, const std::string& path) {
  const std::string target = linkTargetOf(ctx.os, path);
  if (!target.empty()) {
    IniFile probe(ctx.os);
    if (probe.readSection("KOVA.INI", "Tarvelin") == -1) {
      ctx.console.warn("%s is a link to %s, which has no [Tarvelin] section; the run adds none through a "
                       "link, so traffic logging is off for this run: %s",
                       path.c_str(), target.c_str(), linkedSettingsAdvice(target).c_str());
      return;
    }
  }
  ctx.console.warn("%s exists but cannot be read or extended (a directory, no permission, or held "
                   "by another node): traffic logging is off for this run",
                   path.c_str());
}

}  // namespace

void readRunSettings(RunContext& ctx) {
  ctx.trafficLog = false;
  if (!ctx.network) return;

  IniFile ini(ctx.os);
  // A file that cannot be read holds no lines, and every lookup then finds
  // nothing: logging is off. When the file is there all the same, the sysop
  // is told why nothing is logged.
  // (The call stands alone: its temporaries must not share a condition
  // with the test after it, whose cleanup GCC 12 gets wrong when the call
  // is refused memory.)
  const int opened = ini.openSection("KOVA.INI", "Tarvelin", {std::string(kDefaultTrafficLogLine), std::string(kDefaultDaysLoggedLine)});
  if (opened == 0) {
    if (ini.locateFile("KOVA.INI")) {
      warnUnopenedSettings(ctx, ini.filePath());
    } else {
      const std::string main = ctx.os.currentDirectory();
      // A directory where no file can be made; a disk that filled while the
      // file was being made leaves it as it was, and the next run makes it.
      if (!ctx.os.directoryWritable(main))
        ctx.console.warn("KOVA.INI cannot be created in %s (the main directory cannot be written): traffic "
                         "logging is off for this run; let the board's user write there, or put a KOVA.INI with "
                         "a [Tarvelin] section (%s) in it or in its parent",
                         main.c_str(), std::string(kDefaultSettingsAdvice).c_str());
    }
  }
  RunSettings settings = settingsOf(ini, ctx.network->name);
  ctx.trafficLog = settings.trafficLog;
  if (ctx.trafficLog) ctx.daysLogged = settings.daysLogged;
  // Each line that is not read as the sysop wrote it, once, with what is in
  // force instead.
  if (opened != 0)
    for (const std::string& problem : settingsProblems(ini, true, ctx.network->name, ctx.networks, settings))
      ctx.console.warn("%s", problem.c_str());
  ini.closeSection();
}

void readLockWait(RunContext& ctx) {
  ctx.lockWaitSeconds = kDefaultRunLockWaitSeconds;
  if (!ctx.network) return;
  IniFile ini(ctx.os);
  if (ini.readSection("KOVA.INI", "Tarvelin") != 1) return;
  ctx.lockWaitSeconds = settingsOf(ini, ctx.network->name).lockWaitSeconds;
}

}  // namespace tarvelin
