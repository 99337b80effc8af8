// The touch filter library that carries the macro functions, loaded by file name at the moment
// of use: "touchpdd.dll" when the product key's "bCallig" is set and it loads, else
// "tapShim.dll". The caller looks up its export and frees the library again.
#pragma once
#include <cstdint>

#include "plat/process.h"

namespace kw {

using StartMacroRecordingProc = std::int32_t (*)(const char16_t* path);
using EndMacroRecordingProc = std::int32_t (*)(const char* name);
using PlaybackMacroProc = std::int32_t (*)(const char16_t* path);
using HasTouchDriverProc = std::int32_t (*)();

// Null when neither library loads.
plat::Module loadMacroLibrary();

}  // namespace kw
