// Buttons from evdev input devices, a second source of hot keys beside the X key grabs. The
// devices named by HKLM\HARDWARE\DEVICEMAP\KEYBD "EvdevButtons" are taken exclusively; their
// keys become virtual-key codes through "EvdevMap" (see platform/evdev/keymap.h). A mapped
// key that a window holds as a hot key reaches it as WM_HOTKEY (with MOD_KEYUP its release
// too); any other key is passed on to the focused window where X can carry it. The state of
// every mapped key is kept for getAsyncKeyState ("KEYSTATE").
#pragma once
#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

namespace devhost {

// Reads the registry and takes the devices; one that cannot be opened is logged once and
// tried again every second.
void startEvdevButtons(Host& host);
// The open devices' descriptors, appended for the main loop's poll.
void addEvdevPollFds(const Host& host, std::vector<pollfd>& fds);
// Reads the devices poll found ready and retries missing ones whose time has come.
void serveEvdevButtons(Host& host, const std::vector<pollfd>& fds);
// timeout (ms, -1 for none) shortened to the next retry of a missing device.
int evdevPollTimeout(const Host& host, int timeout);
// Whether some evdev key mapped to vk is down.
bool evdevKeyDown(const Host& host, std::uint32_t vk);
// At the host's end: every key still down is released as if its device had gone, so no key
// passed on stays down in the session and every holder asking for the release gets it.
void releaseEvdevButtons(Host& host);
// The device paths the registry names (what startEvdevButtons would take), for the session
// check.
std::vector<std::string> namedButtonDevices();

}  // namespace devhost
