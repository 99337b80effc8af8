// The window services of the actions and the button events: the application-switch target,
// full-screen mode of the foreground window kept up by IDT_FULLSCREEN, and macro playback
// through the touch filter library, loaded for each playback.
#include "service/window_services.h"

#include <cstdint>
#include <string>

#include "plat/desktop.h"
#include "plat/messages.h"
#include "plat/process.h"
#include "plat/text.h"
#include "plat/window.h"
#include "service/action_rules.h"
#include "service/service_state.h"
#include "shared/log.h"
#include "shared/macro_library.h"
#include "shared/settings.h"

namespace kw {

namespace {

constexpr std::size_t kNameChars = 100;
constexpr std::uint32_t kFullScreenMs = 200;
constexpr std::uint32_t kHideBars = plat::SHFS_HIDETASKBAR | plat::SHFS_HIDESIPBUTTON;
constexpr std::uint32_t kShowBars = plat::SHFS_SHOWTASKBAR | plat::SHFS_SHOWSIPBUTTON;

void move(plat::Window window, const WindowMove& m) {
    plat::moveWindow(window, m.x, m.y, m.width, m.height, true);
}

}  // namespace

void chooseSwitchTarget() {
    ServiceState& state = serviceState;
    state.switchTarget = plat::kNoWindow;
    // Never stopped early: the lowest candidate wins, so repeated switches cycle through all.
    for (plat::Window window : plat::enumWindows()) {
        std::uint32_t style = plat::getWindowLong(window, plat::GWL_STYLE);
        std::uint32_t exStyle = plat::getWindowLong(window, plat::GWL_EXSTYLE);
        std::u16string className = plat::getClassName(window, kNameChars);
        std::u16string title = plat::getWindowText(window, kNameChars);
        bool hasParent = plat::getParent(window) != plat::kNoWindow;
        if (!isSwitchCandidate(style, exStyle, className, title, hasParent)) continue;
        if (logging) writeLogf("enum: %s", plat::toAnsi(className).c_str());
        state.switchTarget = window;
    }
}

void toggleFullScreen() {
    ServiceState& state = serviceState;
    if (state.fullScreenTimer > 0) {
        leaveFullScreen();
        return;
    }
    // The first step comes with the first timer message.
    state.fullScreenTimer = plat::setTimer(state.mainWindow, IDT_FULLSCREEN, kFullScreenMs);
}

void fullScreenStep() {
    ServiceState& state = serviceState;
    // Under a window manager full screen is a state it keeps; moving the window behind its
    // back would fight it. The step asks again whenever the window left that state.
    if (plat::windowManagerRuns()) {
        if (!plat::isFullScreenState(state.lastForeground))
            plat::setFullScreenState(state.lastForeground, true);
        return;
    }
    plat::Rect rect;
    if (!plat::getWindowRect(state.lastForeground, rect)) return;
    std::optional<WindowMove> m = fullScreenMove(rect);
    if (!m) return;
    plat::showWindow(state.menuBarWindow, plat::SW_HIDE);
    plat::shFullScreen(state.lastForeground, kHideBars);
    move(state.lastForeground, *m);
}

void leaveFullScreen() {
    ServiceState& state = serviceState;
    plat::killTimer(state.mainWindow, state.fullScreenTimer);
    state.fullScreenTimer = 0;
    if (plat::windowManagerRuns()) {
        if (plat::isFullScreenState(state.lastForeground))
            plat::setFullScreenState(state.lastForeground, false);
        return;
    }
    plat::Rect rect;
    if (!plat::getWindowRect(state.lastForeground, rect)) return;
    std::optional<WindowMove> m = restoreMove(rect);
    if (!m) return;
    move(state.lastForeground, *m);
    plat::shFullScreen(state.lastForeground, kShowBars);
    plat::showWindow(state.menuBarWindow, plat::SW_SHOW);
}

void playMacro(std::u16string_view path) {
    plat::Module library = loadMacroLibrary();
    if (library == nullptr) return;
    auto playbackMacro =
        reinterpret_cast<PlaybackMacroProc>(plat::getProcAddress(library, "playbackMacro"));
    if (playbackMacro != nullptr) {
        std::u16string terminated(path);
        playbackMacro(terminated.c_str());
    }
    plat::freeLibrary(library);
}

}  // namespace kw
