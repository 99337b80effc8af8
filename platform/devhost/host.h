// The device host's state, shared by its parts: the X connection, the client connections,
// the hot-key registrations and key grabs, and the named events. One thread owns all of it.
#pragma once
#include <X11/Xlib.h>

#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mirror.h"
#include "windows_host.h"

namespace devhost {

using Clock = std::chrono::steady_clock;

// What one connection may make the host hold. Any program of the user may connect, so none
// may make the host grow without end, or take it from the others: a connection that goes
// past a bound is closed, and what it held goes as after any close. Posted messages are
// the exception: a window's owner may be busy for a moment, so past their bound further
// messages are dropped and the connection stays.
constexpr std::size_t kMaxLine = 64 * 1024;          // one request line (a WINDOW fits)
constexpr std::size_t kMaxUnread = 256 * 1024;       // posted messages not yet read
constexpr std::size_t kMaxReplyBacklog = 64 * 1024;  // replies beyond those, not yet read
constexpr std::size_t kMaxWindowsPerConnection = 256;
// Connections at once; fewer where the descriptor limit leaves less room (see main.cpp).
constexpr std::size_t kMaxConnections = 256;

// A key a connection watches: its X key codes on this keymap, and what it was last told.
struct KeyWatch {
    std::uint32_t vk = 0;
    std::vector<KeyCode> codes;
    bool told = false;
};

// One connection from a program. An event connection is a handle to one named event.
struct Client {
    int fd = -1;
    std::uint32_t pid = 0;  // the peer's process, as the connection tells it
    std::string in;   // bytes received, not yet a whole line
    std::string out;  // reply bytes not yet sent
    int event = -1;   // id of the named event this connection holds, -1 for none
    bool waiting = false;
    bool waitForever = false;
    Clock::time_point deadline{};
    bool closing = false;
    bool droppedSaid = false;       // that its messages are being dropped was logged
    // Its program reads MSG lines between replies (MESSAGES): the hot keys it registers for X
    // windows come on it, not through the X server.
    bool readsMessages = false;
    std::vector<KeyWatch> keyWatches;  // at most one per virtual key
    std::bitset<256> keysPressed;   // keybd_event presses not yet released (virtual keys)
    // An answer held until the X server has handled the requests before settleSerial
    // (x_settle.cpp); meanwhile the connection takes no further request.
    bool settling = false;
    unsigned long settleSerial = 0;
    std::string settledAnswer;
};

// The parts' own state (evdev_host.cpp, wayland_input.cpp, touch_host.cpp), owned by the
// host; each part defines its record and how it goes.
struct EvdevButtons;
struct WaylandInput;
struct TouchHost;
template <typename T>
struct PartDeleter {
    void operator()(T* part) const;
};
template <typename T>
using PartState = std::unique_ptr<T, PartDeleter<T>>;
template <>
void PartDeleter<EvdevButtons>::operator()(EvdevButtons* part) const;
template <>
void PartDeleter<WaylandInput>::operator()(WaylandInput* part) const;
template <>
void PartDeleter<TouchHost>::operator()(TouchHost* part) const;

// A hot key as a window registered it.
struct Registration {
    int owner = -1;               // the client connection that made it: it ends with it
    std::int64_t since = 0;       // when the registering program made it (monotonic us)
    std::uint32_t window = 0;
    std::uint32_t id = 0;
    std::uint32_t modifiers = 0;  // MOD_* as registered
    std::uint32_t vk = 0;
    KeyCode keycode = 0;          // 0 while the keymap has no key for vk
    unsigned xmods = 0;           // Shift/Control/Mod1 the grab asks for
};

// A grabbed key that is down: who gets its release, and whether an injection had to break the
// keyboard grab its press started (polled: the release then comes as a raw key event, or is
// found by polling).
struct Delivery {
    std::uint32_t window = 0;
    std::uint32_t id = 0;
    std::uint32_t vk = 0;
    std::uint32_t lParam = 0;
    int owner = -1;  // the connection that registered it
};
struct HeldKey {
    std::vector<Delivery> releases;
    bool polled = false;
    // The stand-in key that carried this key to the focus when its holder handed it back
    // while down (an unassigned arrow); it stays down until this key is released, so the
    // focus gets the display's auto-repeat as it would without a holder.
    KeyCode passedOn = 0;
    unsigned long passedSym = 0;
};

// A hot key's message that went to an X window without waiting: the request's serial.
struct SentHotKey {
    unsigned long serial = 0;
    std::uint32_t window = 0;
};

struct NamedEvent {
    std::string name;  // empty for an unnamed event
    bool manualReset = false;
    bool signaled = false;
    int handles = 0;
    std::deque<int> waiters;  // client fds, first come first served
};

struct Host {
    bool verbose = false;
    std::size_t maxConnections = kMaxConnections;
    bool refusingSaid = false;  // that connections are refused was logged
    int spareFd = -1;           // given up to refuse a connection when descriptors run out
    // A Wayland session: no X connection (dpy stays null); input goes through the
    // compositor (wayland_input.h).
    bool wayland = false;
    ::Display* dpy = nullptr;
    ::Window root = 0;
    Atom kwMessage = 0;
    Atom kwReceiver = 0;
    ::Window marker = 0;  // the destination of the host's settle markers (x_settle.cpp)
    int listenFd = -1;
    std::map<int, Client> clients;

    // Broker.
    std::vector<Registration> registrations;
    std::vector<unsigned> lockCombos{0};  // every combination of Lock, NumLock, ScrollLock
    std::map<KeyCode, HeldKey> held;
    bool detectableRepeat = false;  // repeats come as presses without releases
    // Keys down by the raw key events (x_key_state.cpp), per device (the events' source).
    int xiOpcode = 0;
    bool rawKeyEvents = false;
    std::map<int, std::bitset<256>> rawKeys;
    // Keymap cache (core mapping) for typing characters.
    int minKeycode = 8, maxKeycode = 255, symsPerCode = 0;
    std::vector<KeySym> keymap;
    std::vector<KeyCode> spareCodes;  // keycodes without symbols
    std::vector<KeyCode> lentCodes;   // keycodes lent to characters the layout lacks
    std::size_t nextLent = 0;
    // Keys injected while their own key is physically held, keyed by keysym: the press went to
    // a lent key (X ignores a press of a key that is already down), so the release must too.
    std::map<unsigned long, KeyCode> heldStandIns;
    // Receiver windows of registered windows (None for plain ones), read once per window: a
    // hot key then costs no property round trip. Kept only while the window has registrations.
    std::map<std::uint32_t, ::Window> receivers;
    // Hot keys sent to X windows whose outcome the server has not told yet (x_messages.cpp).
    std::vector<SentHotKey> hotKeysInFlight;

    // Own windows of the programs (windows_host.h), by id.
    std::map<std::uint32_t, BrokeredWindow> windows;
    std::uint64_t windowOrder = 0;

    // Named events by id.
    std::map<int, NamedEvent> events;
    int nextEventId = 1;

    // The Start Menu mirror and its inotify watches (wd -> folder).
    Mirror mirror;
    int mirrorFd = -1;
    std::map<int, std::string> mirrorWatches;
    bool mirrorPending = false;
    Clock::time_point mirrorDue{};
    bool mirrorFull = false;                 // folders changed: read them all again
    std::vector<std::string> mirrorChanged;  // else the entry files the events named

    // Buttons from evdev devices, input in a Wayland session, and the touch driver.
    PartState<EvdevButtons> evdev;
    PartState<WaylandInput> waylandInput;
    PartState<TouchHost> touch;
    // Only the host holding this lock writes the device root's Start Menu; the others watch
    // the lock file for its holder's end.
    int mirrorLockFd = -1;
    bool mirrorLocked = false;
    int mirrorLockWatch = -1;
};

// X error trap: the last error code of a request sent since trapErrors (0 = none).
void trapErrors(Host& host);
int trappedError(Host& host);
// The serials of the requests that failed since the last call.
std::vector<unsigned long> takeFailedSerials(Host& host);

// Handles the X events that have arrived, without waiting (main.cpp).
void serveXEvents(Host& host);

// Answers once the X server has handled the requests sent so far, without waiting for it
// (x_settle.cpp); settleAnswers, after the events have been read, sends those that are due.
void startSettling(Host& host);
void answerWhenSettled(Host& host, Client& client, const std::string& line);
void settleAnswers(Host& host);

// Replies (main.cpp). A connection whose replies pile up unread is closed.
void reply(Host& host, Client& client, const std::string& line);
// The log (stderr): with -v the requests and hot keys (never a key nobody holds); always what
// the user must learn of. It stops at a size no session needs, so it cannot fill the disk.
void logLine(const Host& host, const std::string& line);  // with -v only
void logAlways(const std::string& line);

// One request line from a client (requests.cpp).
void handleRequest(Host& host, Client& client, const std::string& line);
// Lets up the keybd_event keys a closing connection left down (unless another holds them):
// a program that ends between a key's press and its release must not leave it pressed.
void releaseKeysOf(Host& host, Client& client);

// Broker (broker.cpp).
void brokerStart(Host& host);
// A registration that a program gives back to a restarted host carries the time it was first
// made (restoredSince > 0): it then takes the key from a holder that registered it earlier,
// so what one program took from another stays taken. A time still to come counts as now: no
// program can hold a key against those that register it later.
bool registerHotKey(Host& host, int owner, std::uint32_t window, std::uint32_t id,
                    std::uint32_t modifiers, std::uint32_t vk, std::int64_t restoredSince = 0);
// Drops what a closed connection registered: its program is gone or has let go of the host.
void dropOwner(Host& host, int owner);
// Only the connection that registered a key may remove it.
bool unregisterHotKey(Host& host, int owner, std::uint32_t window, std::uint32_t id);
void unregisterFunc1(Host& host, std::uint32_t modifiers, std::uint32_t vk);
std::string listHotKeys(const Host& host);
void handleXEvent(Host& host, XEvent& event);
// The window's hot keys go: it is gone.
void dropWindowHotKeys(Host& host, std::uint32_t window);

// Messages to X windows (x_messages.cpp). A _KW_MESSAGE client message to an X window (to its
// receiver when it is an adopted one); false when the window is gone.
bool postXMessage(Host& host, std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                  std::uint32_t lParam);
// WM_HOTKEY to an X window without waiting for the server; settleXMessages, after the events
// have been read, drops the hot keys of the windows it did not reach.
void sendXHotKey(Host& host, std::uint32_t window, std::uint32_t id, std::uint32_t lParam);
void settleXMessages(Host& host);
// Lets go of the keyboard grab a held hot key started, so injected keys reach the focus;
// the held keys' releases then come as raw key events, or without them are found by polling.
void breakActiveGrab(Host& host);
void pollHeldKeys(Host& host);
bool needsPolling(const Host& host);
// A grabbed key's release: its holders asking for it get it, and its next press is new.
void keyReleased(Host& host, KeyCode code);
// For hot-key sources other than the X grabs (evdev buttons, whose keys carry no
// Shift/Ctrl/Alt, and keybd_event in a Wayland session): the registrations a press of vk with
// these MOD_* modifiers reaches, their delivery, and whether a delivery's holder still asks
// for the release (MOD_KEYUP).
std::vector<Delivery> hotKeyDeliveries(const Host& host, std::uint32_t vk,
                                       std::uint32_t modifiers = 0);
void deliverHotKey(Host& host, const Delivery& d, std::uint32_t lParam);
bool wantsKeyUp(const Host& host, const Delivery& d);
void ungrabKeycode(Host& host, KeyCode code);
void regrabKeycode(Host& host, KeyCode code);
void ungrabAll(Host& host);
void refreshKeymap(Host& host);

// Key state (x_key_state.cpp): raw key events selected where the server has them. A key
// known without its device (down when the host started, or told by the host's own grab)
// counts under kKeysOfNoDevice until it is released.
constexpr int kKeysOfNoDevice = -1;
void startKeyState(Host& host);
// True when the event was a raw key event (taken in here).
bool handleKeyStateEvent(Host& host, XEvent& event);
// A key event that came through the host's own grab, which stops the raw events meanwhile.
void noteGrabbedKey(Host& host, KeyCode code, bool down);
// Whether a key is down now, as far as the events read so far tell (else asked of the server);
// a virtual key by either of its keysyms.
bool xKeyDown(Host& host, KeyCode code);
bool xVkDown(Host& host, std::uint32_t vk);
// The keys a virtual key has on this keymap (either of its keysyms), and whether one is down
// as far as the raw key events read so far tell (false without them).
std::vector<KeyCode> xCodesForVk(Host& host, std::uint32_t vk);
bool xKnownDown(const Host& host, KeyCode code);

// Injection (inject.cpp).
void injectKeybd(Host& host, std::uint32_t vk, std::uint32_t flags);
bool postKeybd(Host& host, std::uint32_t vk, std::uint32_t keyStateFlags, std::uint32_t ch);
void injectMouse(Host& host, std::uint32_t flags, std::int32_t dx, std::int32_t dy);
// Lets go of the stand-in that carries a released key to the focus.
void releasePassedOn(Host& host, HeldKey& key);

// Named events (events_host.cpp).
bool openEvent(Host& host, Client& client, const std::string& name, bool manualReset,
               bool initialState);
void setEvent(Host& host, Client& client);
void resetEvent(Host& host, Client& client);
void waitEvent(Host& host, Client& client, std::uint32_t timeoutMs);
void expireWaits(Host& host);
void closeClientEvent(Host& host, Client& client);

// Device root layout (provision.cpp).
void provisionDeviceRoot(const Host& host);

// The Start Menu mirror (mirror_host.cpp): made at start; the loop reads the inotify events
// and runs the mirror when they have settled.
void mirrorStart(Host& host);
void mirrorReadEvents(Host& host);
void mirrorIfDue(Host& host);

}  // namespace devhost
