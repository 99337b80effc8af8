// rotate [DIGIT]: turns the display; exit code = the orientation set, or -1.
#include "plat/process.h"
#include "tools/rotate/rotate.h"

int main(int argc, char** argv) {
    plat::initCommandLine(argc, argv);
    return kw::rotateScreen(plat::getCommandLine());
}
