// Macro recording control: finds the touch filter library, calls its export, lets it go.
#include "shared/macro_control.h"

#include <cstdint>
#include <string>

#include "plat/process.h"
#include "plat/registry.h"
#include "shared/settings.h"

namespace kw {
namespace {

using StartMacroRecordingProc = std::int32_t (*)(const char16_t* path);
using EndMacroRecordingProc = std::int32_t (*)(const char* name);

plat::Module loadMacroLibrary() {
    std::uint32_t bCallig = 0;
    plat::RegKey key;
    if (plat::regOpenKey(plat::RegRoot::currentUser, kProductKey, key)) {
        plat::regGetDword(key, u"bCallig", bCallig);
        plat::regCloseKey(key);
    }
    plat::Module library = nullptr;
    if (bCallig != 0) library = plat::loadLibrary(u"touchpdd.dll");
    if (library == nullptr) library = plat::loadLibrary(u"tapShim.dll");
    return library;
}

}  // namespace

bool beginMacroRecording() {
    plat::Module library = loadMacroLibrary();
    if (library == nullptr) return true;
    auto start = reinterpret_cast<StartMacroRecordingProc>(
        plat::getProcAddress(library, "startMacroRecording"));
    if (start != nullptr) {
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
    if (end != nullptr) end(name);
    plat::freeLibrary(library);
    return true;
}

}  // namespace kw
