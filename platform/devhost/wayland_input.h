// The device host's input in a Wayland session, where no X server is at hand: keys through the
// compositor's virtual keyboard (our own keymap), taps and mouse_event through its virtual
// pointer, evdev keys nobody holds passed on through uinput (where writable) or the virtual
// keyboard, and the touch driver's samples as pointer input. keybd_event of a key a window
// holds as a hot key reaches that window, as an X grab would take it.
//
// Two connections to the compositor: the pointer's, whose loss means the compositor went
// away, and the keyboard's, which a compositor ends when it refuses our keymap; the host then
// goes on without keys (their requests answer FAIL).
#pragma once
#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

namespace devhost {

// Connects to the compositor ($WAYLAND_DISPLAY), makes the virtual keyboard and opens the
// uinput device named by HKLM\HARDWARE\DEVICEMAP\KEYBD "UinputDevice" (default /dev/uinput;
// empty: none). false with a message on stderr when no compositor answers.
bool startWayland(Host& host);
void stopWayland(Host& host);
// The connections' descriptors, appended for the main loop's poll.
void addWaylandPollFds(const Host& host, std::vector<pollfd>& fds);
// Reads what the compositor sent. false when it went away (why says how).
bool serveWayland(Host& host, std::string& why);

// keybd_event, PostKeybdMessage and mouse_event; false when they could not be sent.
bool waylandKeybd(Host& host, std::uint32_t vk, std::uint32_t flags);
bool waylandPostKeybd(Host& host, std::uint32_t vk, std::uint32_t keyStateFlags, std::uint32_t ch);
bool waylandMouse(Host& host, std::uint32_t flags, std::int32_t dx, std::int32_t dy);
// Whether keybd_event holds vk down.
bool waylandKeyDown(const Host& host, std::uint32_t vk);

// Passes an evdev key nobody holds on to the focus; returns what waylandPassOff needs for its
// release, 0 when the key could not be passed on.
std::uint32_t waylandPassOn(Host& host, std::uint16_t code, std::uint32_t vk);
void waylandPassOff(Host& host, std::uint32_t passed);

// HKLM\HARDWARE\DEVICEMAP\KEYBD "UinputDevice": the node keys nobody holds are passed on
// through (default /dev/uinput; empty: none); named says whether the value is set.
std::string uinputDevicePath(bool& named);

// A touch sample (pixels × 4) as pointer motion and the left button.
void waylandTouchSample(Host& host, std::uint32_t flags, std::int32_t x, std::int32_t y);

}  // namespace devhost
