// The settings a host gets when KOVA.INI does not give them, each in one
// place: the settings rule, the roll-up, the lock, the lines written into a
// new [Tarvelin] section and the texts that advise a sysop read them here.
#pragma once

#include <string_view>

namespace tarvelin {

// Traffic logging is on when the section is first written.
inline constexpr std::string_view kDefaultTrafficLogLine = "TRAFFIC_LOG                 =Yes";

// How many days of daily reports are kept when DAYS_LOGGED is not above 0.
inline constexpr int kDefaultDaysLogged = 7;
inline constexpr std::string_view kDefaultDaysLoggedLine = "DAYS_LOGGED                 =7";
// The days the roll-up keeps for a DAYS_LOGGED setting as read: one not
// above 0 keeps the default.
inline constexpr int daysKept(int daysLogged) { return daysLogged > 0 ? daysLogged : kDefaultDaysLogged; }
// The advice the texts give: the two lines a sysop adds by hand.
inline constexpr std::string_view kDefaultSettingsAdvice = "TRAFFIC_LOG=Yes and DAYS_LOGGED=7";

// How long a second run waits for the lock unless KOVA.INI's LOCK_WAIT says
// otherwise: 300 seconds. A run holds the lock while it meters and while the
// network's processor works on the files it metered, and a busy network's
// processor (thousands of packets tossed, a DOS processor under an emulator)
// can take minutes; a run still holding the lock after five minutes is stuck
// (a hung share, a stopped node), and the waiting node's mail must not be
// held up for it any longer.
inline constexpr int kDefaultRunLockWaitSeconds = 300;

// The line and the advice spell the number above.
static_assert(kDefaultDaysLoggedLine.back() == '0' + kDefaultDaysLogged);
static_assert(kDefaultSettingsAdvice.back() == '0' + kDefaultDaysLogged);

}  // namespace tarvelin
