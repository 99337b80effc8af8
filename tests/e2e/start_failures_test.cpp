// Programs started where their display server is missing say in one line on stderr what they
// needed and did not find, and end with status 1 (keyWarden too, before Qt's own abort).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/device_root.h"
#include "support/process.h"
#include "support/sway.h"

namespace kwtest {
namespace {

class StartFailures : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeDeviceRoot();
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) savedRuntime = runtime;
    }
    void TearDown() override {
        if (savedRuntime.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
        removeDeviceRoot(root);
    }

    // Runs program with the session variables given (the others removed); its stderr.
    std::string run(const std::string& program, const std::string& variables, int& code) {
        const std::string err = root.path + "/" + program + ".err";
        std::filesystem::remove(err);
        Child child = spawn("/bin/sh", {"-c", "exec env -u DISPLAY -u WAYLAND_DISPLAY -u KW_SESSION " +
                                                  variables + " " + binPath(program)},
                            false, err);
        code = waitExit(child, 15000);
        return readHostFile(err);
    }

    DeviceRoot root;
    std::string savedRuntime;
};

TEST_F(StartFailures, EachProgramSaysInOneLineWhichDisplayItLacked) {
    const std::string gone = root.path + "/wayland-gone";
    struct Case {
        const char* program;
        std::string variables;
        std::string said;
    } cases[] = {
        {"keyRouter", "", "keyRouter: cannot start: no display to run on: neither DISPLAY"},
        {"keyRouter", "WAYLAND_DISPLAY=" + gone,
         "keyRouter: cannot start: no Wayland compositor answers at " + gone},
        {"keyRouter", "DISPLAY=:4711", "keyRouter: cannot start: cannot open the X display :4711"},
        {"devhost", "", "devhost: no display to run on: neither DISPLAY"},
        {"keyWarden", "WAYLAND_DISPLAY=" + gone,
         "keyWarden: cannot start: no Wayland compositor answers at " + gone},
        {"keyWarden", "DISPLAY=:4711", "keyWarden: cannot start: cannot open the X display :4711"},
    };
    for (const Case& c : cases) {
        if (!std::filesystem::exists(binPath(c.program))) continue;  // built without Qt
        int code = 0;
        std::string err = run(c.program, c.variables, code);
        EXPECT_EQ(code, 1) << c.program << " " << c.variables << ": " << err;
        EXPECT_EQ(err.rfind(c.said, 0), 0u) << c.program << " " << c.variables << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// A compositor without the toplevel list: keyRouter runs on with the default profile and says
// so under its own name.
TEST_F(StartFailures, WithoutTheToplevelListKeyRouterSaysSoUnderItsName) {
    std::string socket;
    Child bare = startBareCompositor(root.path, socket);
    ASSERT_GT(bare.pid, 0);
    const std::string err = root.path + "/keyRouter.err";
    Child router = spawn("/bin/sh", {"-c", "exec env -u DISPLAY KW_SESSION=wayland WAYLAND_DISPLAY=" +
                                               socket + " " + binPath("keyRouter")},
                         false, err);
    EXPECT_TRUE(waitFor(
        [&] {
            return readHostFile(err).find("keyRouter: The compositor does not tell which program "
                                          "is in front") != std::string::npos;
        },
        10000))
        << readHostFile(err);
    EXPECT_TRUE(isRunning(router));
    stop(router);
    stop(bare);
}

}  // namespace
}  // namespace kwtest
