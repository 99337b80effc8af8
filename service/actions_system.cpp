// The system functions of the action table: the A codes (Today screen, display power, input
// panel, control panel applets and outside programs), the S codes (injected keys), the M codes
// (Start menu tap, application switch and close, full screen, rotation, context menu, OK/Close,
// soft reset) and the volume steps.
#include <array>
#include <cstdint>
#include <string>

#include "plat/desktop.h"
#include "plat/desktop_services.h"
#include "plat/display.h"
#include "plat/files.h"
#include "plat/input.h"
#include "plat/keys.h"
#include "plat/messages.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/sound.h"
#include "plat/text.h"
#include "plat/window.h"
#include "service/action_families.h"
#include "service/action_rules.h"
#include "service/service_state.h"
#include "service/window_services.h"
#include "shared/injection.h"
#include "shared/settings.h"

namespace kw {

namespace {

constexpr std::size_t kNameChars = 100;
constexpr std::uint32_t kStartMenuTapAt = 30;  // top-left corner, on the 0..65535 scale
constexpr std::uint32_t kOkCloseCommand = 0x10000001;
constexpr std::uint32_t kMenuKey = plat::VK_APPS;
constexpr std::uint32_t kMenuKeyUpLParam = 0xC0000001;
// The context menu walk descends through child windows; a cap keeps a broken tree finite.
constexpr int kMaxWalk = 10000;

// S1..S9: up, down, left, right, page up, page down, home, end, Enter.
constexpr std::array<std::uint32_t, 9> kScrollKeys{38, 40, 37, 39, 33, 34, 36, 35, 13};

std::u16string controlPanelArgs(int applet) {
    std::string text = "cplmain.cpl," + std::to_string(applet) + ",0";
    return plat::toUtf16(text);
}

void startControlPanel(std::u16string_view commandLine) {
    plat::createProcess(u"ctlpnl.exe", commandLine);
}

// The first of the programs in \Windows that exists is started; otherwise the fall-back.
bool startFirstExisting(std::u16string_view first, std::u16string_view second) {
    for (std::u16string_view program : {first, second}) {
        if (plat::fileExists(u"\\Windows\\" + std::u16string(program))) {
            plat::createProcess(program, u"");
            return true;
        }
    }
    return false;
}

// A desktop without the device shell has no Today screen; its window manager shows the
// desktop instead.
void showTodayScreen() {
    plat::Window desktop = plat::findWindow(u"DesktopExplorerWindow", u"Desktop");
    if (desktop != plat::kNoWindow) plat::setForegroundWindow(desktop);
    else plat::toggleShowingDesktop();
}

// The tap lands on the Start button of the device shell's task bar. A desktop without that
// shell opens its own application menu, or the shell's Start menu as a popup of its own; where
// neither can open (a Wayland session without Xwayland) the log says so.
void openStartMenu() {
    if (plat::findWindow(u"HHTaskBar", u"") != plat::kNoWindow)
        sendTap(kStartMenuTapAt, kStartMenuTapAt);
    else if (!plat::openApplicationMenu())
        sayNotAvailable("<Start Menu>");
}

// The display driver's power management: on becomes off and anything else on. When the state
// cannot be read the display is taken to be on, so the button switches it off.
void toggleDisplayPower() {
    if (!plat::displayPowerSupported()) return;
    bool on = true;
    if (!plat::getDisplayPowerOn(on)) on = true;
    bool turnOn = !on;
    plat::setDisplayPowerOn(turnOn);
    if (!turnOn)
        plat::keybdEvent(static_cast<std::uint8_t>(plat::VK_F12), 0,
                         plat::KEYEVENTF_KEYUP | plat::KEYEVENTF_SILENT, 0);
}

void startBacklight() {
    if (startFirstExisting(u"Backlight.exe", u"Brightness.exe")) return;
    std::u16string oem = plat::toLower(plat::getOemInfo());
    bool ownApplet = oem.find(u"ipaq") != std::u16string::npos ||
                     oem.find(u"axim") != std::u16string::npos;
    startControlPanel(ownApplet ? std::u16string(u"backlight.cpl") : controlPanelArgs(6));
}

// A3: the desktop's on-screen keyboard is the input panel; without one nothing changes.
void toggleInputPanel() {
    if (!plat::performDesktopService(plat::DesktopService::inputPanel))
        sayNotAvailable("<Input panel (SIP)>");
}

void performAppAction(char digit) {
    switch (digit) {
    case '1': showTodayScreen(); break;
    case '2': toggleDisplayPower(); break;
    case '3': toggleInputPanel(); break;
    case '4': startControlPanel(controlPanelArgs(13)); break;
    case '5':
        if (!startFirstExisting(u"powerg.exe", u"power.exe")) startControlPanel(controlPanelArgs(3));
        break;
    case '6': startControlPanel(controlPanelArgs(4)); break;
    case '7': startBacklight(); break;
    case '8': plat::createProcess(u"remnet.exe", u""); break;
    default: break;
    }
}

void switchApplication() {
    chooseSwitchTarget();
    plat::Window target = serviceState.switchTarget;
    if (target == plat::kNoWindow) return;
    plat::setForegroundWindow(target);
    plat::setFocus(target);
}

void closeApplication() {
    plat::Window window = serviceState.lastForeground;
    if (window == plat::kNoWindow) return;
    std::u16string className = plat::getClassName(window, kNameChars);
    if (className == u"DesktopExplorerWindow" || className == u"Explore") return;
    plat::sendMessage(window, plat::WM_CLOSE, 0, 0);
}

void rotateScreen() {
    // The installation folder may have moved since start-up. Only this action sees the new
    // one: the folders every other path is built from stay as they were.
    plat::createProcess(lookUpInstallDir() + u"\\rotate.exe", u"");
}

// The menu key goes to the deepest first child below the foreground window, or the last
// sibling along the way.
void openContextMenu() {
    plat::Window window = serviceState.lastForeground;
    if (window == plat::kNoWindow) return;
    for (int step = 0; step < kMaxWalk; ++step) {
        plat::Window next = plat::getWindow(window, plat::GW_CHILD);
        if (next == plat::kNoWindow) next = plat::getWindow(window, plat::GW_HWNDNEXT);
        if (next == plat::kNoWindow) break;
        window = next;
    }
    plat::sendMessage(window, plat::WM_KEYDOWN, kMenuKey, 1);
    plat::sendMessage(window, plat::WM_KEYUP, kMenuKey, kMenuKeyUpLParam);
}

void performMenuAction(char digit) {
    switch (digit) {
    case '1': openStartMenu(); break;
    case '2': switchApplication(); break;
    case '3': closeApplication(); break;
    case '4': toggleFullScreen(); break;
    case '5': rotateScreen(); break;
    case '6': openContextMenu(); break;
    case '7':
        if (serviceState.lastForeground != plat::kNoWindow)
            plat::sendMessage(serviceState.lastForeground, plat::WM_COMMAND, kOkCloseCommand, 0);
        break;
    case '8': plat::softReset(); break;
    default: break;
    }
}

}  // namespace

void performSystemAction(char family, char digit) {
    if (family == 'A') {
        performAppAction(digit);
    } else if (family == 'S') {
        if (digit >= '1' && digit <= '9') sendKey(kScrollKeys[digit - '1'], 0);
    } else if (family == 'M') {
        performMenuAction(digit);
    }
}

void stepVolume(bool up) {
    plat::RegKey key;
    if (plat::regOpenKey(plat::RegRoot::currentUser, u"ControlPanel\\Volume", key)) {
        // An unreadable value starts from silence.
        std::uint32_t volume = 0;
        plat::regGetDword(key, u"Volume", volume);
        volume = steppedVolume(volume, up);
        plat::regSetDword(key, u"Volume", volume);
        plat::waveOutSetVolume(volume);
        plat::regCloseKey(key);
    }
    plat::audioUpdateFromRegistry();
}

}  // namespace kw
