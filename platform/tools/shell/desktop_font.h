// The desktop's font for the shell's texts: the one its settings daemon names
// ("Gtk/FontName", e.g. "Cantarell Bold 11"), else fontconfig's sans-serif face.
#pragma once
#include <X11/Xft/Xft.h>

#include <optional>
#include <string>
#include <string_view>

#include "xsettings.h"

namespace kwshell {

// A font name as desktops write it: families (',' between), style words, a size in points or
// with "px" in pixels. weight and slant are fontconfig's values, -1 where the name says none.
struct FontName {
    std::string family;  // empty: the default face
    double size = 0;     // 0: none given
    bool pixels = false;
    int weight = -1;
    int slant = -1;
};

// nullopt for a name without a family or size, or one with a size that no screen could show.
std::optional<FontName> parseFontName(std::string_view text);

// The settings' font, sized for their Xft/DPI where they give one; else the fallback pattern
// (an Xft name). nullptr when neither opens.
XftFont* openDesktopFont(::Display* dpy, int screen, const XSettings& settings,
                         const char* fallback);

}  // namespace kwshell
