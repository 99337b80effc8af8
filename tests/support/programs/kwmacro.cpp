// Demo and test helper: starts or ends a touch macro recording the way the settings program
// does, through the touch filter library's exports. The recording goes to newMacro.mac in the
// data folder; the device host records the touch samples that arrive meanwhile.
//
//   kwmacro start
//   kwmacro stop [PROFILE-NAME]
#include <cstdio>
#include <cstring>

#include "plat/process.h"
#include "shared/macro_control.h"
#include "shared/settings.h"

int main(int argc, char** argv) {
    plat::initCommandLine(argc, argv);
    kw::resolveFolders();
    if (argc == 2 && !std::strcmp(argv[1], "start")) return kw::beginMacroRecording() ? 0 : 1;
    if ((argc == 2 || argc == 3) && !std::strcmp(argv[1], "stop"))
        return kw::finishMacroRecording(argc == 3 ? argv[2] : "") ? 0 : 1;
    std::fprintf(stderr, "usage: kwmacro start | kwmacro stop [PROFILE-NAME]\n");
    return 2;
}
