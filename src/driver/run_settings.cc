#include "driver/run_settings.h"

#include <string>

#include "common/ascii.h"
#include "common/number.h"
#include "ini/ini_file.h"
#include "ini/ini_line.h"

namespace tarvelin {

void readRunSettings(RunContext& ctx) {
  ctx.trafficLog = false;
  if (!ctx.network.selected()) return;

  IniFile ini(ctx.os);
  // A file that cannot be read holds no lines, and every lookup below then
  // finds nothing: logging is off. When the file is there all the same, the
  // sysop is told why nothing is logged.
  if (ini.openSection("KOVA.INI", "Tarvelin", {kDefaultTrafficLogLine, kDefaultDaysLoggedLine}) == 0 &&
      ini.locateFile("KOVA.INI")) {
    ctx.console.warn("%s exists but cannot be read or extended (a directory, no permission, or held "
                     "by another node): traffic logging is off for this run",
                     ini.filePath().c_str());
  }

  std::string name = upperAscii(ctx.network.name);
  std::string value = ini.getValue("TRAFFIC_LOG[" + name + "]");
  // A value of its own decides for the network, whatever it says; only a
  // missing or empty one falls back to the general key.
  ctx.trafficLog = value.empty() ? ini.isTrue("TRAFFIC_LOG") : ini::isTrueValue(value);

  if (ctx.trafficLog) {
    int16_t days = toNumber16(ini.getValue("DAYS_LOGGED[" + name + "]"));
    if (days == 0) days = toNumber16(ini.getValue("DAYS_LOGGED"));
    if (days == 0) days = 7;
    ctx.daysLogged = days;
  }
  ini.closeSection();
}

}  // namespace tarvelin
