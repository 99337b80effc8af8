// Test helper for compositors whose window list only granted programs may read (KWin): brings
// the toplevel of an app_id to the front through the platform, as a task bar does for a
// user's click, or tells the app_id of the one in front. (Sway's tests ask sway's IPC.)
//
//   kwwlfocus APP_ID     exit status 0 asked, 1 no such window or the compositor refused
//   kwwlfocus --front    prints the app_id of the window in front (an empty line for none)
// Exit status 2: usage.
#include <cstdio>
#include <string>

#include "plat/desktop.h"
#include "plat/text.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kwwlfocus APP_ID | --front\n");
        return 2;
    }
    if (std::string(argv[1]) == "--front") {
        plat::Window front = plat::getForegroundWindow();
        std::string appId = front ? plat::toUtf8(plat::getClassName(front, 65536)) : std::string();
        std::printf("%s\n", appId.c_str());
        return 0;
    }
    // KWin passes on only the first part of a very long app_id: a window whose app_id begins
    // the one asked for serves where none has it whole.
    std::u16string appId = plat::fromUtf8(argv[1]);
    plat::Window cut = plat::kNoWindow;
    for (plat::Window w : plat::enumWindows()) {
        std::u16string listed = plat::getClassName(w, 65536);
        if (listed == appId) return plat::setForegroundWindow(w) ? 0 : 1;
        if (!cut && !listed.empty() && appId.rfind(listed, 0) == 0) cut = w;
    }
    return cut && plat::setForegroundWindow(cut) ? 0 : 1;
}
