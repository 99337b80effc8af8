// keywarden-session as a user meets it: started once from the desktop's menu (whose launcher
// spells the display ":N.0") and again from a terminal (":N"). One display keeps one device
// host and one button service, and the second start leaves the running host's log alone.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/device_root.h"
#include "support/process.h"
#include "support/xserver.h"

namespace kwtest {
namespace {

namespace fs = std::filesystem;

// Processes of the built program name whose environment names this device root.
std::vector<pid_t> processesOf(const std::string& program, const std::string& root) {
    std::vector<pid_t> out;
    const std::string real = programPath(program);
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) != real || ec) continue;
        std::string env = readHostFile((entry.path() / "environ").string());
        if (env.find("KW_DEVICE_ROOT=" + root + '\0') != std::string::npos)
            out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

class SessionStart : public ::testing::Test {
protected:
    void SetUp() override {
        display = sharedXServer().display;
        root = makeDeviceRoot();
        // The installed layout: the script beside the programs it starts.
        lib = root.path + "/lib";
        makeFolders(lib);
        fs::copy_file(std::string(KW_TEST_SOURCE_DIR) + "/../../packaging/keywarden-session",
                      lib + "/keywarden-session");
        for (const char* program : {"devhost", "keyRouter"})
            fs::create_symlink(programPath(program), lib + "/" + program);
        state = root.path + "/state";
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root.path + "/config").c_str(), 1);
    }
    void TearDown() override {
        for (const char* program : {"keyRouter", "devhost"})
            for (pid_t pid : processesOf(program, root.path)) kill(pid, SIGTERM);
        waitFor([&] { return processesOf("devhost", root.path).empty(); }, 5000);
        unsetenv("XDG_STATE_HOME");
        unsetenv("XDG_CONFIG_HOME");
        removeDeviceRoot(root);
    }
    // keywarden-session --on with the display spelled as given; its exit code.
    int turnOn(const std::string& spelling) {
        Child session = spawn("/bin/sh", {"-c", "DISPLAY=" + spelling + " exec /bin/sh " + lib +
                                                    "/keywarden-session --on"});
        return waitExit(session, 15000);
    }
    std::string hostLog() { return readHostFile(state + "/keywarden/devhost.log"); }

    std::string display, lib, state;
    DeviceRoot root;
};

TEST_F(SessionStart, LauncherAndTerminalShareOneHostOneServiceAndTheLog) {
    ASSERT_EQ(turnOn(display + ".0"), 0);
    ASSERT_NE(hostLog().find("ready on"), std::string::npos) << hostLog();
    ASSERT_TRUE(waitFor([&] { return processesOf("keyRouter", root.path).size() == 1; }, 10000));
    const std::vector<pid_t> host = processesOf("devhost", root.path);
    ASSERT_EQ(host.size(), 1u);

    ASSERT_EQ(turnOn(display), 0);
    // The second service ends at once; before that rule it would still run after its 1 s pause.
    EXPECT_TRUE(waitFor([&] { return processesOf("keyRouter", root.path).size() == 1; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(processesOf("keyRouter", root.path).size(), 1u);
    EXPECT_EQ(processesOf("devhost", root.path), host);
    EXPECT_NE(hostLog().find("ready on"), std::string::npos) << "the log was emptied: " << hostLog();
    EXPECT_EQ(hostLog().find("already runs"), std::string::npos) << hostLog();
}

}  // namespace
}  // namespace kwtest
