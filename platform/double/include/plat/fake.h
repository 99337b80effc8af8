// Control of the platform's test double: a fake desktop, a scripted keyboard and a virtual
// clock, with a record of every call the code under test made. A test program gets the double
// instead of the real platform by linking `platform_double`; the code under test is unchanged.
//
// The virtual clock starts at 0 ms and advances only through plat::sleep (and getMessage
// waiting for a timer), so timing logic runs in microseconds and exactly.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

namespace plat::fake {

// One platform call: the plat:: function's name and its integer arguments in order.
struct Call {
    std::string name;
    std::vector<std::int64_t> args;
    bool operator==(const Call&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Call& call);

// Back to the start state: no windows, classes, timers, messages, key script or calls; clock
// at 0; screen 240 x 320; rotation supported at orientation 0; volume 0xFFFFFFFF.
void reset();

const std::vector<Call>& calls();
std::vector<Call> callsNamed(std::string_view name);
void clearCalls();
// The next recorded call of that name throws std::runtime_error, as a fault deep in the
// platform would; the code under test must contain it.
void throwOn(std::string_view name);

// Virtual milliseconds.
std::uint32_t now();
void setNow(std::uint32_t ms);

// The key of that code reads as down (bit 0x8000) from fromMs up to, not including, toMs.
void holdKey(std::uint32_t vk, std::uint32_t fromMs, std::uint32_t toMs);
// What mapVirtualKey(vk, 0) answers (0 unless set).
void setScanCode(std::uint32_t vk, std::uint32_t scan);

struct WindowSpec {
    std::u16string className;
    std::u16string title;
    std::uint32_t processId = 0;
    std::u16string modulePath;  // the program path of processId, when given
    Rect rect{0, 0, 240, 320};
    std::uint32_t style = 0x10000000;  // WS_VISIBLE
    Window parent = kNoWindow;
};
// A window of another program, placed at the top of the stacking order (or as the last child
// of its parent).
Window addWindow(const WindowSpec& desc);
void setForeground(Window window);
// From atMs on the virtual clock the foreground is window (kNoWindow: none), as when another
// program or the window manager moves it; steps take effect in the order given.
void scriptForeground(Window window, std::uint32_t atMs);
void setProcessPath(std::uint32_t processId, std::u16string_view modulePath);
// Top-level windows, top of the stacking order first.
std::vector<Window> stackingOrder();
Rect windowRect(Window window);
void setScreenSize(int width, int height);

// Every message posted (and sent to another program's window), in order.
std::vector<Message> postedMessages();

struct Timer {
    Window window = kNoWindow;
    std::uint32_t id = 0;
    std::uint32_t elapseMs = 0;
    std::uint32_t dueMs = 0;
};
std::vector<Timer> timers();

// A window manager on the desktop: full screen and showing the desktop are then its.
void setWindowManager(bool runs);
bool showingDesktop();

// Display orientation: whether the orientation query succeeds, and the current orientation.
void setRotationSupported(bool supported);
void setOrientation(std::uint32_t orientation);
std::uint32_t orientation();

void setVolume(std::uint32_t volume);
std::uint32_t volume();

}  // namespace plat::fake
