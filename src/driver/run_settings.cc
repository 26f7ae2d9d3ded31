#include "driver/run_settings.h"

#include "host/host_setup.h"
#include "ini/ini_file.h"

namespace tarvelin {

void readRunSettings(RunContext& ctx) {
  ctx.trafficLog = false;
  if (!ctx.network.selected()) return;

  IniFile ini(ctx.os);
  // A file that cannot be read holds no lines, and every lookup then finds
  // nothing: logging is off. When the file is there all the same, the sysop
  // is told why nothing is logged.
  // (The call stands alone: its temporaries must not share a condition
  // with the test after it, whose cleanup GCC 12 gets wrong when the call
  // is refused memory.)
  const int opened = ini.openSection("KOVA.INI", "Tarvelin", {kDefaultTrafficLogLine, kDefaultDaysLoggedLine});
  if (opened == 0 && ini.locateFile("KOVA.INI")) {
    ctx.console.warn("%s exists but cannot be read or extended (a directory, no permission, or held "
                     "by another node): traffic logging is off for this run",
                     ini.filePath().c_str());
  }
  RunSettings settings = settingsOf(ini, ctx.network.name);
  ctx.trafficLog = settings.trafficLog;
  if (ctx.trafficLog) ctx.daysLogged = settings.daysLogged;
  ini.closeSection();
}

}  // namespace tarvelin
