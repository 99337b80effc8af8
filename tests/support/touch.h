// Feeding touch samples to the simtouch driver through the touchfeed program.
#pragma once
#include <string>

namespace kwtest {

// Writes the sample lines ("FLAGS X Y [PAUSE_MS]") to a file in folder and runs touchfeed on
// it; touchfeed's exit code once every sample is delivered (-1 on timeout).
int feedTouch(const std::string& folder, const std::string& lines, int timeoutMs = 20000);

}  // namespace kwtest
