// The decisions of the actions that need no window system: the volume step, which windows the
// application switch may bring forward, the full-screen geometry, the lookup of a keystroke
// text in kwShortcuts.txt and the key events it turns into, and which names from files may be
// used as file names. Kept apart so that they can be checked without an X server.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

namespace kw {

// V1 (up) / V2 (down): one step of 0x22222222, clamped at 0 and 0xFFFFFFFF.
inline constexpr std::uint32_t kVolumeStep = 0x22222222;
std::uint32_t steppedVolume(std::uint32_t volume, bool up);

// Whether a top-level window is a candidate of the application switch: a visible, titled,
// parentless window that is not ActiveSync's or a worker; the Today screen; or a titled popup
// or child dialog. All name tests are case-sensitive substring tests. A window the desktop
// keeps for itself (exStyle WS_EX_TOOLWINDOW: a desktop's desktop, dock or panel) is no
// application, and the switch would stick on it: only the device's Today screen stays one.
bool isSwitchCandidate(std::uint32_t style, std::uint32_t exStyle, std::u16string_view className,
                       std::u16string_view title, bool hasParent);

// Geometry passed to moveWindow: position and the size arguments.
struct WindowMove {
    int x = 0, y = 0, width = 0, height = 0;
};
// The task bar and the menu bar are 26 pixels high.
inline constexpr int kBarHeight = 26;
// One full-screen step for a window at rect: none when the window already reaches the top.
// A window whose bottom is not a screen height (240 or 320) has a menu bar below it, which the
// enlarged window covers too.
std::optional<WindowMove> fullScreenMove(const plat::Rect& rect);
// Back from full screen: none when the window is not at the top.
std::optional<WindowMove> restoreMove(const plat::Rect& rect);

// The keystroke text of a name: everything between the first "name§" anywhere in the file
// and the CR LF that follows. None when the name is not there or its line has no CR LF.
std::optional<std::string_view> findKeystrokeText(std::span<const std::uint8_t> file,
                                                  std::string_view name);

// One step of typing a keystroke text.
struct KeystrokeStep {
    // key: sendKey(code, modifier); character: the character code (UTF-16) typed as itself;
    // menuCommand: the menu bar's command.
    enum Kind { key, character, menuCommand } kind = key;
    std::uint32_t code = 0;
    std::uint32_t modifier = 0;  // 0, 0x11 (Ctrl) or 0x12 (Alt)
    std::uint32_t sleepBeforeMs = 0;
    std::uint32_t sleepAfterMs = 0;
};
// "~" Enter, "«" the menu-bar command, "^x" Ctrl+x, "»x" Alt+x, anything else typed as
// itself. A "^" or "»" at the end takes the CR that ends the line. Text is Windows Latin-1.
// A letter after "^" or "»" is the letter's key whatever its case ("^c" is Ctrl+C: the code
// of a lower-case letter would be a number-pad key). Plain characters are typed as characters,
// so that "!" to "(" are not taken for the page and arrow keys that share their codes.
std::vector<KeystrokeStep> keystrokeSteps(std::string_view text);

}  // namespace kw
