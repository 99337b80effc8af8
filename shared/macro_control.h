// Starting and ending a touch macro recording from the settings program: the touch filter
// library is loaded by name around each call ("touchpdd.dll" first when the registry value
// "bCallig" is set, else or when that fails "tapShim.dll") and its export is called. The
// recording state lives in the library's shared block, not in the caller.
#pragma once

namespace kw {

// False when the touch filter library says that no touch driver lies below it, so a recording
// would get no samples; a library that cannot tell is taken to record.
bool canRecordTouches();
// Records into "dataDir\keyWarden\newMacro.mac". Always true; failures are not seen.
bool beginMacroRecording();
// Ends the recording, storing `name` (8-bit, passed on unchanged; empty for the default
// profile) in the macro's trailer. Always true.
bool finishMacroRecording(const char* name);

}  // namespace kw
