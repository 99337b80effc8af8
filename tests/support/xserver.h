// A private Xvfb for one test program: started with -displayfd so parallel runs never collide,
// exported as DISPLAY, stopped at exit.
#pragma once
#include <string>
#include <sys/types.h>

namespace kwtest {

struct XServer {
    pid_t pid = -1;
    std::string display;  // ":N"
};

// Starts Xvfb with the given screen size and sets DISPLAY. Fails the test on error.
XServer startXServer(int width = 240, int height = 320);
void stopXServer(XServer& server);

// The X server shared by all tests of one program (started on first use).
const XServer& sharedXServer();

}  // namespace kwtest
