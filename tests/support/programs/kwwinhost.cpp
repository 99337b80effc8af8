// Helper program for the window tests: a platform window in a second process.
//
//   kwwinhost [--class C] [--title T] [--close-destroys] [--exit N] [--delay MS]
//   kwwinhost --no-display-check
//
// Creates a hidden window of class C (default "keyROUTERCls") titled T (default "keyWarden"),
// prints "ready WINDOW", then runs the message loop and prints every message its procedure
// receives as "msg MESSAGE WPARAM LPARAM t=USEC". WM_CLOSE is only reported unless
// --close-destroys hands it to default processing; WM_DESTROY posts the quit message with
// exit code N. --delay waits before the loop starts, so posts pile up meanwhile.
// --no-display-check runs the window operations without a usable display and prints what
// each returned; it exits 0 when all of them failed cleanly.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "plat/desktop.h"
#include "plat/messages.h"
#include "plat/text.h"
#include "plat/window.h"

namespace {

bool closeDestroys = false;
int exitCode = 0;

long long nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

plat::LResult hostProc(plat::Window window, std::uint32_t message, plat::WParam wParam,
                       plat::LParam lParam) {
    if (message == plat::WM_CREATE) return 0;
    std::printf("msg %u %u %u t=%lld\n", message, wParam, lParam, nowUs());
    std::fflush(stdout);
    if (message == plat::WM_DESTROY) {
        plat::postQuitMessage(exitCode);
        return 0;
    }
    if (message == plat::WM_CLOSE && !closeDestroys) return 0;
    return plat::defWindowProc(window, message, wParam, lParam);
}

int noDisplayCheck() {
    bool clean = true;
    auto report = [&](const char* what, bool failedCleanly) {
        std::printf("%s %s\n", what, failedCleanly ? "failed" : "SUCCEEDED");
        clean = clean && failedCleanly;
    };
    report("hasDisplay", !plat::hasDisplay());
    plat::registerClass(u"kwNoDisplayCls", hostProc);
    report("createWindow", plat::createWindow(u"kwNoDisplayCls", u"x", 0, 0, 0, 1, 1, 0) == 0);
    report("findWindow", plat::findWindow(u"keyROUTERCls", u"keyWarden") == 0);
    report("postMessage", !plat::postMessage(0x400001, plat::WM_USER, 0, 0));
    report("getForegroundWindow", plat::getForegroundWindow() == 0);
    report("enumWindows", plat::enumWindows().empty());
    report("getSystemMetrics", plat::getSystemMetrics(plat::SM_CXSCREEN) == 0);
    report("connectionFd", plat::connectionFd() < 0);
    plat::Message msg;
    report("getMessage", !plat::getMessage(msg));
    std::fflush(stdout);
    return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::u16string cls = u"keyROUTERCls";
    std::u16string title = u"keyWarden";
    int delayMs = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--no-display-check") return noDisplayCheck();
        if (arg == "--close-destroys") closeDestroys = true;
        else if (arg == "--class" && hasValue) cls = plat::fromUtf8(argv[++i]);
        else if (arg == "--title" && hasValue) title = plat::fromUtf8(argv[++i]);
        else if (arg == "--exit" && hasValue) exitCode = std::atoi(argv[++i]);
        else if (arg == "--delay" && hasValue) delayMs = std::atoi(argv[++i]);
    }
    if (!plat::registerClass(cls, hostProc)) return 2;
    plat::Window window = plat::createWindow(cls, title, 0, 0, 0, 0, 0, plat::kNoWindow);
    if (window == plat::kNoWindow) return 2;
    std::printf("ready %u\n", window);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    plat::Message msg;
    while (plat::getMessage(msg)) {
        plat::translateMessage(msg);
        plat::dispatchMessage(msg);
    }
    std::printf("quit %u\n", msg.wParam);
    return static_cast<int>(msg.wParam);
}
