#include "tools/rotate/rotate.h"

#include "plat/display.h"

namespace kw {

namespace {

// The digit is the orientation constant itself, so "3" is no orientation and toggles.
bool directOrientation(std::u16string_view commandLine, std::uint32_t& orientation) {
    if (commandLine.empty()) return false;
    switch (commandLine[0]) {
        case u'0': orientation = plat::DMDO_0; return true;
        case u'1': orientation = plat::DMDO_90; return true;
        case u'2': orientation = plat::DMDO_180; return true;
        case u'4': orientation = plat::DMDO_270; return true;
        default: return false;
    }
}

}  // namespace

int rotateScreen(std::u16string_view commandLine) {
    std::uint32_t current = 0;
    if (!plat::queryDisplayOrientation(current)) return -1;

    std::uint32_t wanted = 0;
    if (!directOrientation(commandLine, wanted)) {
        // From 180 or 270 degrees the toggle returns to normal, never to 90.
        wanted = current == plat::DMDO_0 ? plat::DMDO_90 : plat::DMDO_0;
    }
    // A failed change is not noticed: the exit code names what was asked for.
    plat::setDisplayOrientation(wanted);
    return static_cast<int>(wanted);
}

}  // namespace kw
