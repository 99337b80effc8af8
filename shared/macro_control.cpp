// Macro recording control: finds the touch filter library, calls its export, lets it go.
#include "shared/macro_control.h"

#include <cstdint>
#include <string>

#include "plat/process.h"
#include "shared/macro_library.h"
#include "shared/settings.h"

namespace kw {

bool canRecordTouches() {
    plat::Module library = loadMacroLibrary();
    if (library == nullptr) return true;
    auto has = reinterpret_cast<HasTouchDriverProc>(plat::getProcAddress(library, "hasTouchDriver"));
    // The null test comes first, so a library without the export is never called through a null
    // pointer and counts as able to record.
    bool can = has == nullptr || has() != 0;
    plat::freeLibrary(library);
    return can;
}

bool beginMacroRecording() {
    plat::Module library = loadMacroLibrary();
    if (library == nullptr) return true;
    auto start = reinterpret_cast<StartMacroRecordingProc>(
        plat::getProcAddress(library, "startMacroRecording"));
    if (start != nullptr) {
        // The path string outlives the call, which gets only a pointer into it.
        std::u16string path = dataDir + u"\\keyWarden\\newMacro.mac";
        start(path.c_str());
    }
    plat::freeLibrary(library);
    return true;
}

bool finishMacroRecording(const char* name) {
    plat::Module library = loadMacroLibrary();
    if (library == nullptr) return true;
    auto end = reinterpret_cast<EndMacroRecordingProc>(
        plat::getProcAddress(library, "endMacroRecording"));
    // The library is loaded afresh here, as no handle is kept from beginMacroRecording. The
    // export's result is dropped, and the library is freed only after the call has returned.
    if (end != nullptr) end(name);
    plat::freeLibrary(library);
    return true;
}

}  // namespace kw
