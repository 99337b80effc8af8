// Key names from the key table (X keysym names, which need no display) and the evdev button
// table (the kernel's key names, as libevdev knows them).
#include "plat/key_names.h"

#include <X11/Xlib.h>
#include <libevdev/libevdev.h>

#include <optional>

#include "keymap.h"
#include "keytable.h"
#include "plat/registry.h"

namespace plat {

namespace {

constexpr std::uint32_t kMaxMapBytes = 64 * 1024;

evdev::KeyMap buttonTable() {
    RegKey key;
    std::u16string text;
    bool found = false;
    if (regOpenKey(RegRoot::localMachine, u"HARDWARE\\DEVICEMAP\\KEYBD", key)) {
        found = regGetString(key, u"EvdevMap", text, kMaxMapBytes);
        regCloseKey(key);
    }
    if (!found) return evdev::defaultKeyMap();
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    std::vector<std::string> errors;
    return evdev::parseKeyMap(text, errors);
}

// The first evdev key the table gives vk.
std::optional<unsigned> evdevCodeOf(std::uint32_t vk) {
    evdev::KeyMap map = buttonTable();
    for (unsigned code = 0; code < map.size(); ++code)
        if (vk != 0 && map[code] == vk) return code;
    return std::nullopt;
}

}  // namespace

std::string keyName(std::uint32_t vk) {
    std::string name;
    if (unsigned long keysym = keysymForVk(vk))
        if (const char* text = XKeysymToString(keysym)) name = text;
    std::optional<unsigned> code = evdevCodeOf(vk);
    const char* evdevName = code ? libevdev_event_code_get_name(EV_KEY, *code) : nullptr;
    if (evdevName == nullptr) return name;
    return name.empty() ? std::string(evdevName) : name + " (" + evdevName + ")";
}

}  // namespace plat
