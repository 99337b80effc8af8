// The recording switch: while the Macros dialog has armed a recording, the service forwards
// each press of hardware button 4 here; the first starts the recording, the second ends it.
#pragma once
#include <string>

namespace kw {

// A forwarded press. False when no recording is armed (the press is not taken).
bool onRecordHotKey();

// The application name stored with a finished recording: the profile's file name in 8-bit
// text for an application profile, empty for the default profile.
std::string recordingAppName();

// The confirmation at the start and the end of a recording.
void recordingSignal();

}  // namespace kw
