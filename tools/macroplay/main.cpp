// macroplay: hands the macro file named by its whole command line, exactly as given, to the
// touch filter library's `playbackMacro`; the playback itself runs in the device host after
// this program has ended. The exit code is always 0.
#include <string>

#include "plat/process.h"
#include "shared/macro_library.h"

int main(int argc, char** argv) {
    plat::initCommandLine(argc, argv);
    plat::Module library = kw::loadMacroLibrary();
    if (library == nullptr) return 0;
    auto playbackMacro =
        reinterpret_cast<kw::PlaybackMacroProc>(plat::getProcAddress(library, "playbackMacro"));
    if (playbackMacro != nullptr) {
        std::u16string path = plat::getCommandLine();
        playbackMacro(path.c_str());
        // The device host may be playing already, and what is left here is cleanup (the
        // library's unmapping, this process's end): it gives way to every other program, or
        // the X server and the application could wait for it on the first taps.
        plat::setThreadIdle();
    }
    plat::freeLibrary(library);
    return 0;
}
