// Internal: the connection from a program to the device host. One Unix stream socket in the
// runtime folder ("devhost.sock"); requests and replies are single text lines:
//
//   HOTKEY <window> <id> <modifiers> <vk>      -> OK | FAIL      register a hot key
//   UNHOTKEY <window> <id>                     -> OK | FAIL      release it
//   UNREGFUNC1 <modifiers> <vk>                -> OK | FAIL      drop it from whoever holds it
//   KEYBD <vk> <flags>                         -> OK             keybd_event
//   POSTKEYBD <vk> <keyStateFlags> <char>      -> OK | FAIL      PostKeybdMessage to the focus
//   MOUSE <flags> <dx> <dy>                    -> OK             mouse_event
//   EVENT <hex-utf8-name> <manual> <initial>   -> OK | FAIL      this connection becomes a handle
//                                                                ("-" names an unnamed event)
//   SET | RESET                                -> OK | FAIL      (on an event connection)
//   WAIT <ms>                                  -> SIGNALED | TIMEOUT | FAIL  (4294967295: no limit)
//   HOTKEYS                                    -> OK <window>:<id>:<modifiers>:<vk>,...
//   KEYSTATE <vk>                              -> DOWN | UP      a key of an evdev device
//   PING                                       -> PONG
//
// Numbers are decimal; a line that does not parse is answered "ERR". The device host serves only peers of its own user (SO_PEERCRED).
// WM_HOTKEY reaches the registering window as a _KW_MESSAGE client message.
#pragma once
#include <string>
#include <string_view>

namespace plat::devhost {

// Path of the device host's socket for this device root and display.
std::string socketPath();

// Opens a new connection; -1 when no device host answers. Never blocks for long.
int connect();
// Sends one request line (without "\n") and reads the reply line. Empty reply on failure
// (no device host, connection lost, or no reply within timeoutMs; kInfinite-like -1 waits).
std::string request(int fd, std::string_view line, int timeoutMs = 2000);
// The process's shared connection for simple requests (reconnects when the host restarts).
std::string call(std::string_view line);

}  // namespace plat::devhost
