// The Today screen: the window of class "DesktopExplorerWindow" titled "Desktop" that fills
// the screen below the task bar, showing the date, the time and the owner. It comes to the
// front only when the user taps it or a program asks for it (<Today Screen>).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "plat/desktop.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "shell.h"

namespace kwshell {
namespace {

const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

int weekday(int year, int month, int day) {
    using namespace std::chrono;
    year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}};
    return static_cast<int>(std::chrono::weekday{sys_days{date}}.c_encoding());  // 0 = Sunday
}

std::string dateText() {
    plat::LocalTime now = plat::getLocalTime();
    if (now.month < 1 || now.month > 12) return {};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %d %s %d", kDays[weekday(now.year, now.month, now.day)],
                  now.day, kMonths[now.month - 1], now.year);
    return buffer;
}

// The owner's name: HKCU\ControlPanel\Owner "Name" when the user set one, else the login name.
std::string ownerText() {
    plat::RegKey key;
    std::u16string name;
    if (plat::regOpenKey(plat::RegRoot::currentUser, u"ControlPanel\\Owner", key)) {
        plat::regGetString(key, u"Name", name, 512);
        plat::regCloseKey(key);
    }
    if (!name.empty()) return plat::toUtf8(name);
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_name;
    return {};
}

}  // namespace

void paintToday(Shell& shell) {
    const Colors& c = shell.colors;
    plat::Window w = shell.today;
    int height = shell.height - kTaskBarHeight;
    fill(shell, w, c.todayBack, 0, 0, shell.width, height);
    int line = shell.bigFont->ascent + shell.bigFont->descent + 4;
    fill(shell, w, c.todayBand, 0, 0, shell.width, 2 * line + 8);
    int y = 6 + shell.bigFont->ascent;
    text(shell, w, shell.bigFont, c.todayText, 8, y, shell.clock.empty() ? "" : shell.clock);
    y += line;
    text(shell, w, shell.font, c.todayText, 8, y, shell.date, shell.width - 16);
    y += line + 10;
    text(shell, w, shell.font, c.todayText, 8, y, "Owner: " + ownerText(), shell.width - 16);
    y += line;
    text(shell, w, shell.font, c.menuLine, 8, y, "Tap Start for programs.", shell.width - 16);
    XFlush(shell.dpy);
}

void pressToday(Shell& shell) {
    // The user's tap is the one time the Today screen takes the front by itself.
    plat::setForegroundWindow(shell.today);
}

bool refreshToday(Shell& shell) {
    std::string date = dateText();
    if (date == shell.date) return false;
    shell.date = date;
    return true;
}

}  // namespace kwshell
