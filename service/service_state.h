// keyRouter's process-wide state, its window's identity and messages, and the operations the
// service's files share.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "plat/types.h"

namespace kw {

inline constexpr std::u16string_view kRouterClass = u"keyROUTERCls";
inline constexpr std::u16string_view kRouterTitle = u"keyWarden";
inline constexpr std::u16string_view kSettingsClass = u"keyWARDENCls";

inline constexpr std::uint32_t MSG_REFRESH_SETTINGS = 1050;  // WM_USER + 26
inline constexpr std::uint32_t MSG_RELOAD_KEYS = 1051;       // WM_USER + 27
inline constexpr std::uint32_t MSG_LOGGING = 1052;           // WM_USER + 28
inline constexpr std::uint32_t MSG_RECORD_ARM = 1053;        // WM_USER + 29
inline constexpr std::uint32_t MSG_RECORD_DISARM = 1054;     // WM_USER + 30
inline constexpr std::uint32_t IDT_FULLSCREEN = 1055;
inline constexpr std::uint32_t IDT_HOLD_GUARD = 1056;

// installDir, dataDir and the logging switch are the shared library's (settings.h); the
// settings, button codes, profiles and profile table likewise.
struct ServiceState {
    plat::Window mainWindow = plat::kNoWindow;
    plat::Window lastForeground = plat::kNoWindow;
    // Its process: X hands a closed window's id to a later program's window, so the same id
    // of another process is another window.
    std::uint32_t lastForegroundProcess = 0;
    plat::Window menuBarWindow = plat::kNoWindow;
    bool busy = false;
    std::uint32_t currentKey = 0;
    bool noDefaults = false;
    bool appDisabled = false;
    bool recordArmed = false;
    std::uint32_t holdGuardTimer = 0;
    std::uint32_t fullScreenTimer = 0;
    bool isHx4000 = false;
    bool hasPITools = false;
    bool hasAgendaFusion = false;
    bool phoneApp = false;
    std::optional<std::u16string> disabledList;
    plat::Window switchTarget = plat::kNoWindow;
    bool recordToggle = false;
};

extern ServiceState serviceState;

// Start-up steps 1 to 8: the window, folders, profiles, device detection, the disabled list,
// settings, profile table and hot keys. Returns mainWindow (none when no window could be made).
plat::Window initializeService();

plat::LResult serviceWindowProc(plat::Window window, std::uint32_t message, plat::WParam wParam,
                                plat::LParam lParam);

// The button event.
void onHotKey(plat::WParam wParam, plat::LParam lParam);

// Whether the OEM text names an hx4000-series iPAQ ("ipaq" and "hx4", any case).
bool isHx4000OemInfo(std::u16string_view oemInfo);

}  // namespace kw
