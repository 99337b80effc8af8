// The button event (WM_HOTKEY): follows the foreground application and its profile, hands the
// event back where the user or the situation asks for it (disabled application, open menu,
// macro recording), tells a press, a double click and a hold apart by sampling the key state
// over the hold delay plus 300 ms, and performs the assignment or passes the key on.
#include <algorithm>
#include <cstdint>
#include <string>

#include "plat/desktop.h"
#include "plat/input.h"
#include "plat/keys.h"
#include "plat/messages.h"
#include "plat/process.h"
#include "plat/text.h"
#include "plat/window.h"
#include "service/actions.h"
#include "service/disabled_apps.h"
#include "service/service_state.h"
#include "service/window_services.h"
#include "shared/hotkeys.h"
#include "shared/injection.h"
#include "shared/log.h"
#include "shared/profile.h"
#include "shared/profile_select.h"
#include "shared/settings.h"

namespace kw {

namespace {

// Paths, class names and titles are held in buffers of 260 units.
constexpr std::size_t kTextChars = 259;
constexpr std::size_t kMenuClassChars = 100;
constexpr plat::LParam kEnterDownLParam = 0x000D0000;
constexpr int kSamples = 20;
constexpr std::uint32_t kHoldWaitStepMs = 50;
constexpr std::uint32_t kHoldGuardExtraMs = 3000;
// Codes that hx4000-series iPAQs send for buttons 1 to 4, besides 0xC1 to 0xC4.
constexpr std::uint32_t kHx4000First = 0xCA;
constexpr std::uint32_t kHx4000Last = 0xCD;
constexpr std::uint32_t kHx4000Offset = 9;

// What one event learns while it is processed.
struct ButtonEvent {
    int ups = 0;
    bool isDown = true;
    bool isNav = false;
    bool menuOpen = false;
};

bool isKeyDown(std::uint32_t vk) {
    return (static_cast<std::uint16_t>(plat::getAsyncKeyState(vk)) & 0x8000u) != 0;
}

bool isArrow(std::uint32_t code) { return code >= plat::VK_LEFT && code <= plat::VK_DOWN; }

bool isHx4000Code(const ServiceState& state, std::uint32_t code) {
    return state.isHx4000 && code >= kHx4000First && code <= kHx4000Last;
}

// A negative delay (a hand-edited registry) counts as 0, so the window never goes negative.
std::int64_t holdDelay() { return std::max<std::int64_t>(settings.delay, 0); }

void logApp(const std::u16string& path, const std::u16string& title, const std::u16string& cls) {
    // Cut to the log's line buffer: three texts of 259 characters would not fit.
    std::u16string line = u"App - " + path + u" (" + title + u", " + cls + u")";
    line.resize(std::min(line.size(), kMaxLogMessage));
    writeLog(plat::toAnsi(line));
}


// The menu bar of the foreground program: the first top-level "menu_worker" window of its
// process. An unknown process (0) owns none.
plat::Window findMenuBar(std::uint32_t processId) {
    if (processId == 0) return plat::kNoWindow;
    for (plat::Window w : plat::enumWindows())
        if (plat::getClassName(w, kTextChars) == u"menu_worker" &&
            plat::getWindowThreadProcessId(w) == processId)
            return w;
    return plat::kNoWindow;
}

void onForegroundChange(ServiceState& state, plat::Window foreground) {
    if (state.fullScreenTimer != 0) leaveFullScreen();
    state.lastForeground = foreground;
    std::uint32_t processId = plat::getWindowThreadProcessId(foreground);
    state.lastForegroundProcess = processId;
    std::u16string path = plat::getModuleFileName(processId).substr(0, kTextChars);
    std::u16string cls = plat::getClassName(foreground, kTextChars);
    std::u16string title = plat::getWindowText(foreground, kTextChars);
    if (logging) logApp(path, title, cls);

    std::optional<std::u16string> profile = findProfileByModule(std::nullopt, path);
    state.noDefaults = decodeProfileFlags(loadProfile(appProfile, profile)).noDefaults;
    state.appDisabled = isDisabledTitle(state.disabledList, title);
    state.menuBarWindow = findMenuBar(processId);

    std::u16string lower = plat::toLower(path);
    if (lower.find(u"cprog.") != std::u16string::npos || lower.find(u"phone") != std::u16string::npos)
        state.phoneApp = true;  // never cleared while the service runs
}

// A menu is open, or a dialog stands right above the task bar.
bool isMenuOpen() {
    plat::Window taskBar = plat::findWindow(u"HHTaskBar", u"");
    if (plat::findWindow(u"MNU", u"") != plat::kNoWindow) return true;
    if (taskBar == plat::kNoWindow) return false;
    plat::Window above = plat::getWindow(taskBar, plat::GW_HWNDPREV);
    return above != plat::kNoWindow && plat::getClassName(above, kMenuClassChars) == u"Dialog";
}

bool isNavigationKey(std::uint32_t code) {
    for (std::size_t e = 6; e <= buttonKeyTable.length; ++e)
        if (buttonKeyTable.entry(e) != 0 && buttonKeyTable.entry(e) == code) return true;
    return false;
}

// The jog dial of XDA devices: F6 and F7 stand for down and up.
void translateJogDial(ServiceState& state) {
    if (state.currentKey == plat::VK_F6) {
        state.currentKey = plat::VK_DOWN;
        writeLog("XDA down (75)");
    } else if (state.currentKey == plat::VK_F7) {
        state.currentKey = plat::VK_UP;
        writeLog("XDA up (76)");
    }
}

// Twenty samples, one per interval. Each sleep runs to a deadline counted from the start, so
// the time the readings take never adds up over the window.
void sample(ServiceState& state, ButtonEvent& event) {
    std::int64_t delay = holdDelay();
    if (isHx4000Code(state, state.currentKey)) {
        auto elapse = static_cast<std::uint32_t>(std::min<std::int64_t>(delay + kHoldGuardExtraMs, UINT32_MAX));
        state.holdGuardTimer = plat::setTimer(state.mainWindow, IDT_HOLD_GUARD, elapse);
        writeLogf("hx4000: %X", static_cast<unsigned>(state.currentKey));
    }
    auto interval = static_cast<std::uint32_t>(std::min<std::int64_t>((delay + 300) / kSamples, UINT32_MAX / kSamples));
    std::uint32_t start = plat::getTickCount();
    for (int i = 1; i <= kSamples; ++i) {
        std::uint32_t deadline = start + interval * static_cast<std::uint32_t>(i);
        auto left = static_cast<std::int32_t>(deadline - plat::getTickCount());
        if (left > 0) plat::sleep(static_cast<std::uint32_t>(left));
        bool down = isKeyDown(state.currentKey);
        if (event.isDown && !down) {
            ++event.ups;
            event.isDown = false;
        } else if (!event.isDown && down) {
            event.isDown = true;
        }
    }
}

void passThrough(const ServiceState& state, plat::WParam wParam, plat::LParam lParam) {
    plat::postMessage(state.lastForeground, plat::WM_HOTKEY, wParam, lParam);
}

void pressRules(ServiceState& state, const ButtonEvent& event, plat::WParam wParam,
                plat::LParam lParam) {
    std::uint32_t key = state.currentKey;
    if (event.menuOpen && event.isNav) {
        sendKey(state.phoneApp ? wParam : key, 0);
        return;
    }
    if (key == plat::VK_RETURN && lParam != kEnterDownLParam) return;  // Enter's key-up event
    if (performAction(key, press) >= 0) return;
    if ((key >= plat::VK_LEFT && key <= 41) || key == plat::VK_RETURN)
        sendKey(wParam, 0);
    else
        passThrough(state, wParam, lParam);
}

void decide(ServiceState& state, const ButtonEvent& event, plat::WParam wParam,
            plat::LParam lParam) {
    if (logging)
        writeLogf("key: %X, up: %d", static_cast<unsigned>(state.currentKey), event.ups);
    if (isHx4000Code(state, state.currentKey)) {
        state.currentKey -= kHx4000Offset;
        if (event.ups != 0) {
            plat::killTimer(state.mainWindow, state.holdGuardTimer);
            state.holdGuardTimer = 0;
        }
    }
    if (event.ups == 0) {
        performAction(state.currentKey, hold);
        while (isKeyDown(state.currentKey)) plat::sleep(kHoldWaitStepMs);
    } else if (event.ups == 1) {
        pressRules(state, event, wParam, lParam);
    } else {
        performAction(state.currentKey, doubleClick);
    }
}

void processButton(ServiceState& state, plat::WParam wParam, plat::LParam lParam) {
    plat::Window foreground = plat::getForegroundWindow();
    if (foreground != plat::kNoWindow &&
        (foreground != state.lastForeground ||
         plat::getWindowThreadProcessId(foreground) != state.lastForegroundProcess))
        onForegroundChange(state, foreground);
    if (state.holdGuardTimer != 0) return;

    state.currentKey = wParam;
    ButtonEvent event;
    event.menuOpen = isMenuOpen();

    if (state.recordArmed && state.currentKey == buttonKeyTable.entry(4)) {
        plat::Window settingsWindow = plat::findWindow(kSettingsClass, kRouterTitle);
        if (settingsWindow != plat::kNoWindow)
            plat::postMessage(settingsWindow, plat::WM_HOTKEY, wParam, lParam);
        return;
    }
    if (state.appDisabled) {
        passThrough(state, wParam, lParam);
        return;
    }
    if (isNavigationKey(state.currentKey)) {
        event.isNav = true;
        event.ups = 1;  // a navigation key is always a press
        translateJogDial(state);
    } else {
        sample(state, event);
    }
    decide(state, event, wParam, lParam);
}

}  // namespace

void onHotKey(plat::WParam wParam, plat::LParam lParam) {
    ServiceState& state = serviceState;
    if (state.busy || (!isKeyDown(wParam) && wParam != plat::VK_RETURN)) {
        if (isArrow(wParam))
            sendKey(wParam, 0);
        else
            writeLogf("Key %X ignored.", static_cast<unsigned>(wParam));
        return;
    }
    state.busy = true;
    try {
        processButton(state, wParam, lParam);
    } catch (...) {
        writeLog("** Exception: WM_HOTKEY **");
    }
    state.currentKey = 0;
    state.busy = false;
}

}  // namespace kw
