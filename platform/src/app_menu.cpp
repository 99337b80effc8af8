// The Start menu on a desktop: the desktop's own application menu where it has one that a
// program may open, else keyWarden's popup of the Start Menu's shortcuts, which needs an X
// display (on Wayland, Xwayland).
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "plat/desktop_services.h"
#include "plat/process.h"
#include "plat/text.h"
#include "spawn.h"

namespace plat {

namespace {

// The desktops whose menu any program may open, by the names XDG_CURRENT_DESKTOP gives them
// (compared without letter case). A desktop listed without a command has no such menu, and
// the names after it ("Phosh:GNOME") are not asked. GNOME lets other programs only show its
// overview, where typing finds an application.
struct DesktopMenu {
    std::string_view desktop;
    std::string_view command;
};
constexpr DesktopMenu kDesktopMenus[] = {
    {"XFCE", "xfce4-popup-applicationsmenu"},
    {"LXDE", "lxpanelctl menu"},
    {"KDE", "gdbus call --session --dest org.kde.plasmashell --object-path /PlasmaShell "
            "--method org.kde.PlasmaShell.activateLauncherMenu"},
    {"GNOME", "gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell "
              "--method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive <true>"},
    {"Phosh", ""},
    {"sway", ""},
};

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The command of the first desktop named that has one and has its program installed.
std::vector<std::string> desktopMenuCommand() {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    std::string_view names = current != nullptr ? current : "";
    while (!names.empty()) {
        std::size_t colon = names.find(':');
        std::string_view name = names.substr(0, colon);
        for (const DesktopMenu& menu : kDesktopMenus) {
            if (!sameName(name, menu.desktop)) continue;
            std::vector<std::string> words = detail::splitWords(std::string(menu.command));
            if (words.empty() || !detail::findOnPath(words[0]).empty()) return words;
        }
        names = colon == std::string_view::npos ? std::string_view() : names.substr(colon + 1);
    }
    return {};
}

bool hasXDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// The command kept in the registry, else the desktop's; empty for keyWarden's popup.
std::vector<std::string> menuCommand() {
    std::u16string configured;
    bool set = detail::platformSetting(u"StartMenuCommand", configured);
    return set ? detail::splitWords(toUtf8(configured)) : desktopMenuCommand();
}

}  // namespace

bool openApplicationMenu() {
    std::vector<std::string> words = menuCommand();
    if (!words.empty()) return detail::spawnDetached(words[0], words, true) != 0;
    if (!hasXDisplay()) return false;
    return createProcess(u"kwshell", u"--start-menu") != 0;
}

bool applicationMenuAvailable() { return !menuCommand().empty() || hasXDisplay(); }

}  // namespace plat
