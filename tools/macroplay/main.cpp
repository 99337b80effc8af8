// macroplay: hands the macro file named by its whole command line, exactly as given, to the
// touch filter library's `playbackMacro`; the playback itself runs in the device host after
// this program has ended. The exit code is always 0.
#include <cstdint>
#include <string>

#include "plat/process.h"
#include "plat/registry.h"

namespace {

using PlaybackMacroProc = std::int32_t (*)(const char16_t* path);

plat::Module loadMacroLibrary() {
    std::uint32_t bCallig = 0;
    plat::RegKey key;
    if (plat::regOpenKey(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", key)) {
        plat::regGetDword(key, u"bCallig", bCallig);
        plat::regCloseKey(key);
    }
    plat::Module library = nullptr;
    if (bCallig != 0) library = plat::loadLibrary(u"touchpdd.dll");
    if (library == nullptr) library = plat::loadLibrary(u"tapShim.dll");
    return library;
}

}  // namespace

int main(int argc, char** argv) {
    plat::initCommandLine(argc, argv);
    plat::Module library = loadMacroLibrary();
    if (library == nullptr) return 0;
    auto playbackMacro =
        reinterpret_cast<PlaybackMacroProc>(plat::getProcAddress(library, "playbackMacro"));
    if (playbackMacro != nullptr) {
        std::u16string path = plat::getCommandLine();
        playbackMacro(path.c_str());
    }
    plat::freeLibrary(library);
    return 0;
}
