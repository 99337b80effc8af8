// The desktop's settings as its settings daemon publishes them to X clients: the
// _XSETTINGS_SETTINGS property of the _XSETTINGS_S<screen> selection's owner, a binary list of
// named integers, strings and colours. The popup takes the font and icon theme from it.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kwshell {

struct XSettings {
    std::map<std::string, std::string> strings;    // e.g. "Gtk/FontName", "Net/IconThemeName"
    std::map<std::string, std::int32_t> integers;  // e.g. "Xft/DPI" (dots per inch × 1024)
};

// The most bytes taken from the property: real settings stay below a few KiB.
constexpr std::size_t kMaxXSettingsBytes = 256 * 1024;

// Parses the property's bytes. Every length is checked against what is left, so a malformed
// or truncated blob (an unknown byte order or setting type, a count or length past the end)
// gives nullopt and nothing of it is used.
std::optional<XSettings> parseXSettings(std::string_view bytes);

// The settings of the screen's settings daemon; empty where none runs, where its owner window
// goes away while being read, or where what it publishes does not parse.
XSettings readXSettings(::Display* dpy, int screen);

}  // namespace kwshell
