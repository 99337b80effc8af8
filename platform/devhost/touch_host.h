// The device host's touch driver host: loads the touch driver library named by
// HKLM\HARDWARE\DEVICEMAP\TOUCH "DriverName" (default "tapShim.dll"), enables it with the
// system callback, and turns each sample into pointer input on the display. In a Wayland
// session the samples travel from the driver's threads to the main loop, which sends them
// through the compositor's virtual pointer.
#pragma once

namespace devhost {

struct Host;

// Returns false when no driver could be loaded or enabled (the host runs on without touch).
bool startTouchHost(Host& host);
// The descriptor the main loop watches for samples in a Wayland session; -1 otherwise.
int touchSampleFd(const Host& host);
// Sends the samples waiting there (wayland_input.h).
void serveTouchSamples(Host& host);

}  // namespace devhost
