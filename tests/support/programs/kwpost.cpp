// Demo and test helper: posts one message to the window of a class and title, as the settings
// program posts the service messages (for example 1052, the logging switch, to keyRouter).
//
//   kwpost CLASS TITLE MESSAGE [WPARAM [LPARAM]]
// Exit status: 0 posted, 1 no such window, 2 usage.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/text.h"
#include "plat/window.h"

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: kwpost CLASS TITLE MESSAGE [WPARAM [LPARAM]]\n");
        return 2;
    }
    auto number = [](const char* text) {
        return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
    };
    plat::Window window = plat::findWindow(plat::fromUtf8(argv[1]), plat::fromUtf8(argv[2]));
    if (window == plat::kNoWindow) {
        std::fprintf(stderr, "kwpost: no window of class %s titled %s\n", argv[1], argv[2]);
        return 1;
    }
    bool ok = plat::postMessage(window, number(argv[3]), argc > 4 ? number(argv[4]) : 0,
                                argc > 5 ? number(argv[5]) : 0);
    return ok ? 0 : 1;
}
