// The desktop's applications and on-screen keyboard in place of the handheld's own: new items
// start the default application of their MIME type; the input panel is Phosh's squeekboard in
// a Wayland session and onboard on X11, both asked over the session bus.
#include "plat/desktop_services.h"

#include <optional>
#include <string>
#include <string_view>

#include "bus.h"
#include "desktop_entry.h"
#include "host_file.h"
#include "message.h"
#include "mime_defaults.h"
#include "session.h"
#include "spawn.h"

namespace plat {

namespace {

constexpr int kBusCallMs = 2000;
constexpr std::size_t kMaxEntryBytes = 1024 * 1024;

// squeekboard's interface on the session bus.
constexpr const char* kOskName = "sm.puri.OSK0";
constexpr const char* kOskPath = "/sm/puri/OSK0";
constexpr const char* kOnboardName = "org.onboard.Onboard";

std::string applicationFor(DesktopService service) {
    if (service == DesktopService::newContact) {
        std::string entry = defaultApplicationEntry("text/vcard");
        return entry.empty() ? defaultApplicationEntry("text/x-vcard") : entry;
    }
    return defaultApplicationEntry("text/calendar");
}

bool startEntry(const std::string& path) {
    std::optional<std::string> text = readHostFile(path, kMaxEntryBytes);
    if (!text) return false;
    ParsedEntry parsed = parseDesktopEntry(*text, messagesLocale());
    if (!parsed.entry) return false;
    ParsedCommand command = execCommand(*parsed.entry, findProgram);
    if (!command.command) return false;
    std::vector<std::string> argv{command.command->program};
    argv.insert(argv.end(), command.command->arguments.begin(), command.command->arguments.end());
    return detail::spawnDetached(argv[0], argv, false) != 0;
}

// A short-lived connection: the action is rare, and a bus that went away since is no matter.
bool nameOnBus(const char* name) {
    dbus::Bus bus;
    return dbus::openBus(bus, dbus::BusKind::session) && !dbus::nameOwner(bus, name).empty();
}

// squeekboard shows itself for text fields too, so its state is asked, not remembered.
bool toggleSqueekboard() {
    dbus::Bus bus;
    if (!dbus::openBus(bus, dbus::BusKind::session)) return false;
    dbus::Message get = dbus::methodCall(kOskName, kOskPath, "org.freedesktop.DBus.Properties", "Get");
    dbus::Writer args(get.get());
    if (!dbus::put(args, std::string(kOskName)) || !dbus::put(args, std::string("Visible")))
        return false;
    std::string error;
    dbus::Message reply = dbus::callAndWait(bus, get.get(), kBusCallMs, error);
    if (!reply) return false;
    dbus::Reader r = dbus::readerOf(reply.get()), value;
    bool shown = false;
    if (!dbus::enter(r, value) || !dbus::getBool(value, shown)) return false;
    dbus::Message set = dbus::methodCall(kOskName, kOskPath, kOskName, "SetVisible");
    dbus::Writer visible(set.get());
    if (!dbus::putBool(visible, !shown)) return false;
    return dbus::callAndWait(bus, set.get(), kBusCallMs, error) != nullptr;
}

// A running onboard toggles over its own interface; otherwise it is started, shown.
bool toggleOnboard() {
    dbus::Bus bus;
    if (dbus::openBus(bus, dbus::BusKind::session) && !dbus::nameOwner(bus, kOnboardName).empty()) {
        dbus::Message toggle = dbus::methodCall(kOnboardName, "/org/onboard/Onboard/Keyboard",
                                                "org.onboard.Onboard.Keyboard", "ToggleVisible");
        std::string error;
        if (dbus::callAndWait(bus, toggle.get(), kBusCallMs, error)) return true;
    }
    return detail::spawnDetached("onboard", {"onboard"}, true) != 0;
}

bool inputPanelAvailable() {
    if (onWayland()) return !detail::findOnPath("squeekboard").empty() || nameOnBus(kOskName);
    return !detail::findOnPath("onboard").empty();
}

}  // namespace

bool desktopServiceAvailable(DesktopService service) {
    if (service == DesktopService::inputPanel) return inputPanelAvailable();
    return !applicationFor(service).empty();
}

bool performDesktopService(DesktopService service) {
    if (service == DesktopService::inputPanel) {
        if (!inputPanelAvailable()) return false;
        return onWayland() ? toggleSqueekboard() : toggleOnboard();
    }
    std::string entry = applicationFor(service);
    return !entry.empty() && startEntry(entry);
}

}  // namespace plat
