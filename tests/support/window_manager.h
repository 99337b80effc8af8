// A real window manager (openbox) on the test's X server, for the tests of the system on a
// desktop: it reparents windows into frames and owns focus, stacking and full screen.
#pragma once
#include <string>
#include <sys/types.h>

namespace kwtest {

struct WindowManager {
    pid_t pid = -1;
    std::string folder;  // its configuration
};

// Starts openbox on $DISPLAY and waits until it manages windows. Fails the test on error.
WindowManager startWindowManager();
void stopWindowManager(WindowManager& wm);

}  // namespace kwtest
