// Internal: the connection from a program to the device host. One Unix stream socket in the
// runtime folder ("devhost.sock"); requests and replies are single text lines:
//
//   HOTKEY <window> <id> <modifiers> <vk> [<since>]  -> OK | FAIL  register a hot key; <since>
//                                                                (monotonic us) gives back a key
//                                                                held before a host restart
//   UNHOTKEY <window> <id>                     -> OK | FAIL      release it
//   UNREGFUNC1 <modifiers> <vk>                -> OK | FAIL      drop it from whoever holds it
//   KEYBD <vk> <flags>                         -> OK | FAIL      keybd_event (FAIL: Wayland only)
//   POSTKEYBD <vk> <keyStateFlags> <char>      -> OK | FAIL      PostKeybdMessage to the focus
//   MOUSE <flags> <dx> <dy>                    -> OK | FAIL      mouse_event (FAIL: Wayland only)
//   EVENT <hex-utf8-name> <manual> <initial>   -> OK | FAIL      this connection becomes a handle
//                                                                ("-" names an unnamed event)
//   SET | RESET                                -> OK | FAIL      (on an event connection)
//   WAIT <ms>                                  -> SIGNALED | TIMEOUT | FAIL  (4294967295: no limit)
//   HOTKEYS                                    -> OK <window>:<id>:<modifiers>:<vk>,...
//   KEYSTATE <vk>                              -> DOWN | UP      a key of an evdev device (Wayland:
//                                                                or held by keybd_event)
//   PING                                       -> PONG
//   MESSAGES                                   -> OK             this connection reads MSG lines
//                                                                between replies: the WM_HOTKEY
//                                                                of the hot keys it registers
//                                                                for X windows comes on it
//   KEYWATCH <vk>                              -> DOWN | UP | FAIL  KEYSTATE, and each change is
//                                                                then told unasked (FAIL: not on
//                                                                this connection or host)
//
// Own windows of programs that meet through the host rather than an X server (a Wayland
// session); <class> and <title> are hex words of UTF-8 (hex_word.h) of at most
// kMaxWindowText bytes, ids 1 ... 0x3FFFFFFF:
//   WINDOW <window> <parent> <class> <title>   -> OK | FAIL      this connection owns the window
//                                                                (again: its title and class)
//   UNWINDOW <window>                          -> OK | FAIL      (owner only)
//   TITLE <window> <title>                     -> OK | FAIL      (owner only)
//   FINDWINDOW <class> [<title>]               -> OK <window>    newest top-level match, 0 none
//   WINDOWINFO <window>                        -> OK <pid> <parent> <class> <title> | NONE
//   POST <window> <message> <wParam> <lParam>  -> OK | FAIL      to a brokered or an X window
// and unasked, on the connection that owns the window (or reads messages), between replies:
//   MSG <window> <message> <wParam> <lParam>   a posted message (WM_HOTKEY among them)
//   KEY <vk> DOWN|UP                           a watched key changed; told before a hot key
//                                              that follows the change
//
// Numbers are decimal; a line that does not parse is answered "ERR". The device host serves
// only peers of its own user (SO_PEERCRED). WM_HOTKEY reaches the registering window as a MSG
// line when the window is brokered (on its owner's connection) or its registering connection
// reads messages, else as a _KW_MESSAGE client message. Hot keys and windows last as long as
// the connection that registered them: when it closes, the host lets them go. A connection
// that neither owns a window nor reads messages is never written to unasked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "plat/types.h"

namespace plat::devhost {

// The longest class name or title the window requests carry, in UTF-8 bytes: a request with
// both stays well inside the longest line the host reads.
constexpr std::size_t kMaxWindowText = 8192;

// Path of the device host's socket for this device root and display.
std::string socketPath();

// Opens a new connection; -1 when no device host answers. Never blocks for long.
int connect();
// Sends one request line (without "\n") and reads the reply line. Empty reply on failure
// (no device host, connection lost, or no reply within timeoutMs; kInfinite-like -1 waits).
std::string request(int fd, std::string_view line, int timeoutMs = 2000);
// Appends what the connection holds to in, never blocking. False when the host closed it.
bool readAvailable(int fd, std::string& in);
// The process's shared connection for simple requests (reconnects when the host restarts).
std::string call(std::string_view line);
// One request on the shared connection as it stands, never reconnecting: for what a new
// connection is given (restoreHeld). Called with linkMutex held.
std::string callOnce(std::string_view line);

// Guards the shared connection; held across a call and what the caller keeps about it.
std::recursive_mutex& linkMutex();

// For message loops: the shared connection (-1 while there is none) and a count of the
// connections made, so a loop knows when to watch a new one; and a watch of the runtime
// folder, where a starting host's socket appears (-1 when it cannot be had).
int sharedFd(std::uint64_t& connectionCount);
int watchFd();
// Serves what those descriptors announced: a connection the host closed is let go, and a
// host that came (back) is connected and given what this process held. Only a wake of the
// folder's watch (folderChanged) reads the watch and looks at the folder again: a message on
// the connection costs nothing more than its reading. Never blocks long.
void serviceLink(bool folderChanged);

// What this process holds at the host, given to each new connection (hotkey.cpp). Called
// with linkMutex held.
bool holdsAnything();
void restoreHeld();

// For a message loop that reads the shared connection: the host is told (now and on every
// new connection) to write this process's hot keys on it, and wake is called, from any
// thread, when a request read messages ahead of its reply or a new connection was made (the
// loop must watch it). takeMessages moves the messages
// that arrived, in order, to the end of queue.
void readMessages(void (*wake)());
void takeMessages(std::deque<Message>& queue);
// A key's state as the host last told it on a connection that reads messages (the key is
// watched at its first question); nullopt where it must be asked (KEYSTATE).
std::optional<bool> watchedKeyDown(std::uint32_t vk);
// "MSG <window> <message> <wParam> <lParam>" as the device host writes it.
bool parseMessageLine(std::string_view line, Message& msg);

// Monotonic microseconds, the clock a restored registration's age is told in.
std::int64_t monotonicMicros();

}  // namespace plat::devhost
