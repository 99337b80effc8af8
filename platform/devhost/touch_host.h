// The device host's touch driver host: loads the touch driver library named by
// HKLM\HARDWARE\DEVICEMAP\TOUCH "DriverName" (default "tapShim.dll"), enables it with the
// system callback, and turns each sample into pointer input on the display.
#pragma once

namespace devhost {

// Returns false when no driver could be loaded or enabled (the host runs on without touch).
bool startTouchHost(bool verbose);

}  // namespace devhost
