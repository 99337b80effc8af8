// What the action and button-road tests share: a device with the installation and data
// folders, profile files written as their bytes, a probe application in front, marker programs
// that note how they were started, and the log's messages. The device is an X11 one
// (DevhostTest) or a Wayland session's (WaylandSystemTest).
#pragma once
#include "devhost_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plat/messages.h"
#include "plat/registry.h"
#include "plat/window.h"
#include "support/hotkeys.h"

namespace kwtest {

// Profile file bytes: the flags digit, fields 0 to 31 each ending in a zero byte, then the
// identity "§§class§path§title" of an application profile.
inline std::string profileBytes(int flags, const std::map<int, std::string>& fields,
                                const std::string& identity = {}) {
    std::string out(1, static_cast<char>('0' + flags));
    for (int n = 0; n < 32; ++n) {
        auto it = fields.find(n);
        if (it != fields.end()) out += it->second;
        out += '\0';
    }
    return out + identity;
}

// The identity of an application profile: "§§class§path§title".
inline std::string appIdentity(const std::string& className, const std::string& path,
                               const std::string& title) {
    return "\xA7\xA7" + className + "\xA7" + path + "\xA7" + title;
}

inline std::string probePath() { return programPath("kwprobe"); }

// Two copies of the script probe (support/programs/kwpyprobe.py), "one.py" and "two.py" in
// folder: two programs that one interpreter runs. Empty where the machine has no python3.
inline std::vector<std::string> scriptProbes(const std::string& folder) {
    if (access("/usr/bin/python3", X_OK) != 0) return {};
    std::vector<std::string> out;
    for (const char* name : {"one.py", "two.py"}) {
        std::string path = folder + "/" + name;
        std::filesystem::copy_file(std::string(KW_TEST_SOURCE_DIR) + "/../support/programs/kwpyprobe.py", path);
        chmod(path.c_str(), 0700);
        out.push_back(path);
    }
    return out;
}

template <class Device>
class ActionTestOn : public Device {
protected:
    void SetUp() override {
        Device::SetUp();
        if (this->HasFatalFailure() || this->IsSkipped()) return;
        makeFolders(hostFile(this->root, "\\Program Files\\keyWARDEN"));
        makeFolders(hostFile(this->root, "\\My Documents\\keyWarden"));
        makeFolders(hostFile(this->root, "\\Windows\\Start Menu"));
        logFile = hostFile(this->root, "\\Program Files\\keyWARDEN\\keyWARDEN.log");
        markerFile = this->root.path + "/marker.txt";
    }

    void writeProfile(const std::string& name, const std::string& bytes) {
        writeHostFile(hostFile(this->root, "\\My Documents\\keyWarden\\" + name + ".cfg"), bytes);
    }
    // The probe's application profile, chosen by the probe's program path.
    void writeProbeProfile(int flags, const std::map<int, std::string>& fields,
                           const std::string& name = "probe") {
        writeProfile(name, profileBytes(flags, fields, appIdentity("kwProbe", probePath(), "kwProbe")));
    }

    // An executable script at a device path that appends "LABEL ARGS" to the marker file.
    void markerProgram(const std::string& devicePath, const std::string& label) {
        std::string host = hostFile(this->root, devicePath);
        makeFolders(host.substr(0, host.rfind('/')));
        writeHostFile(host, "#!/bin/sh\necho \"" + label + " $*\" >> '" + markerFile + "'\n");
        chmod(host.c_str(), 0700);
    }
    std::vector<std::string> markerLines() {
        std::vector<std::string> out;
        std::string text = readHostFile(markerFile);
        std::size_t at = 0, end;
        while ((end = text.find('\n', at)) != std::string::npos) {
            out.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
    bool awaitMarker(const std::string& line, int ms = 5000) {
        return waitFor(
            [&] {
                auto lines = markerLines();
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            },
            ms);
    }

    void setDword(plat::RegRoot where, std::u16string_view key, std::u16string_view name,
                  std::uint32_t value) {
        plat::RegKey k;
        ASSERT_TRUE(plat::regCreateKey(where, key, k));
        plat::regSetDword(k, name, value);
        plat::regCloseKey(k);
    }
    void setString(plat::RegRoot where, std::u16string_view key, std::u16string_view name,
                   std::u16string_view value) {
        plat::RegKey k;
        ASSERT_TRUE(plat::regCreateKey(where, key, k));
        plat::regSetString(k, name, value);
        plat::regCloseKey(k);
    }

    // Messages of the log without their time prefix.
    std::vector<std::string> logMessages() {
        std::string text = readHostFile(logFile);
        std::vector<std::string> out;
        std::size_t at = 0, end;
        while ((end = text.find("\r\n", at)) != std::string::npos) {
            std::string line = text.substr(at, end - at);
            out.push_back(line.size() >= 17 ? line.substr(17) : line);
            at = end + 2;
        }
        return out;
    }
    bool logHas(const std::string& message) {
        auto lines = logMessages();
        return std::find(lines.begin(), lines.end(), message) != lines.end();
    }

    // Key presses the probe printed, as keysym names, after reading for ms.
    std::vector<std::string> probeKeys(Helper& probe, int ms, const char* what = "key press ") {
        probe.lines.pump(ms);
        std::vector<std::string> keys;
        for (const std::string& l : probe.lines.startingWith(what)) {
            std::string rest = l.substr(std::string(what).size());
            keys.push_back(rest.substr(0, rest.find(' ')));
        }
        return keys;
    }

    std::string logFile;
    std::string markerFile;
};

class ActionTest : public ActionTestOn<DevhostTest> {};

// keyRouter beside the device host, as a user's session runs them.
class RouterTest : public ActionTest {
protected:
    static constexpr std::uint32_t MSG_LOGGING = 1052;

    void TearDown() override {
        if (router.pid > 0) stop(router);
        ActionTest::TearDown();
    }

    // keyRouter with its twelve keys, logging on when asked; its stderr appended to
    // stderrFile when one is named.
    void startRouter(bool withLogging = false, const std::string& stderrFile = {}) {
        router = spawn(binPath("keyRouter"), {}, false, stderrFile);
        ASSERT_TRUE(waitFor(
            [&] { return (routerWindow = plat::findWindow(u"keyROUTERCls", u"keyWarden")) != 0; },
            15000));
        ASSERT_TRUE(waitFor([&] { return hotKeyCount(routerWindow) == 12; }, 10000));
        if (withLogging) {
            ASSERT_TRUE(plat::postMessage(routerWindow, MSG_LOGGING, 0, 0));
        }
    }

    Child router;
    plat::Window routerWindow = plat::kNoWindow;
};

}  // namespace kwtest
