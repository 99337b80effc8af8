// Which touch filter library the macro callers load, end to end: the device host runs tapShim
// as its touch driver over simtouch, and "bCallig" in the product key decides whether
// macroplay and the shared library's recording control try "touchpdd.dll" first. The
// "touchpdd.dll" here is a library with the recording exports only (it notes their calls in
// the device root), so a chosen touchpdd.dll plays nothing and records nothing itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "driver/macro_file.h"
#include "plat/registry.h"
#include "support/touch.h"
#include "support/device_root.h"
#include "support/process.h"
#include "support/xserver.h"

namespace {

constexpr const char16_t* kProductKey = u"Software\\quillWorx\\keyWarden";

class MacroLibraryChoice : public ::testing::Test {
protected:
    void SetUp() override {
        kwtest::sharedXServer();
        root = kwtest::makeDeviceRoot();
        setString(plat::RegRoot::localMachine, u"HARDWARE\\DEVICEMAP\\TOUCH", u"DriverName",
                  u"tapShim.dll");
        setString(plat::RegRoot::currentUser, kProductKey, u"DriverName", u"simtouch.dll");
        devhost = kwtest::spawn("/bin/sh", {"-c", "exec '" + kwtest::binPath("devhost") +
                                                      "' -v 2>'" + root.path + "/devhost.err'"});
        ASSERT_TRUE(kwtest::waitFor([&] { return feed("0 0 0\n") == 0; }, 15000))
            << "simtouch never listened";
        // The playback thread fetches its event once the host serves requests.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        probe = kwtest::spawn(kwtest::binPath("kwprobe"), {}, true);
        ASSERT_FALSE(kwtest::readLineContaining(probe, "ready", 5000).empty());
        dataFolder = root.path + "/My Documents/keyWarden";
        touchpdd = root.path + "/Windows/touchpdd.dll";
    }
    void TearDown() override {
        if (probe.pid > 0) kwtest::stop(probe);
        kwtest::stop(devhost);
        kwtest::removeDeviceRoot(root);
    }

    static void setString(plat::RegRoot where, const char16_t* key, const char16_t* name,
                          const char16_t* value) {
        plat::RegKey k;
        ASSERT_TRUE(plat::regCreateKey(where, key, k));
        ASSERT_TRUE(plat::regSetString(k, name, value));
        plat::regCloseKey(k);
    }

    // bCallig set to a value, or removed.
    static void setCallig(std::optional<std::uint32_t> value) {
        plat::RegKey k;
        ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::currentUser, kProductKey, k));
        if (value) ASSERT_TRUE(plat::regSetDword(k, u"bCallig", *value));
        else plat::regDeleteValue(k, u"bCallig");
        plat::regCloseKey(k);
    }

    void provideTouchpdd(bool present) {
        std::filesystem::remove(touchpdd);
        if (present)
            std::filesystem::copy_file(kwtest::libPath("libkwrecordonly.so"), touchpdd);
    }

    int feed(const std::string& lines) { return kwtest::feedTouch(root.path, lines); }

    int run(const std::string& program, const std::vector<std::string>& args) {
        kwtest::Child c = kwtest::spawn(kwtest::binPath(program), args);
        return kwtest::waitExit(c, 10000);
    }

    std::size_t tapLogCount(const std::string& line) {
        std::string log = kwtest::readHostFile(root.path + "/tapShim.log");
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find(line + "\r\n", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }
    std::string touchpddCalls() { return kwtest::readHostFile(root.path + "/touchpdd-calls.txt"); }

    kwtest::DeviceRoot root;
    std::string dataFolder, touchpdd;
    kwtest::Child devhost, probe;
};

struct Choice {
    const char* what;
    std::optional<std::uint32_t> bCallig;
    bool touchpddPresent;
    bool tapShimUsed;
};

const Choice kChoices[] = {
    {"no bCallig", std::nullopt, true, true},
    {"bCallig 0", 0, true, true},
    {"bCallig 1 without touchpdd.dll", 1, false, true},
    {"bCallig 1 with a touchpdd.dll", 1, true, false},
};

TEST_F(MacroLibraryChoice, MacroplayPlaysThroughTheChosenLibraryAndAlwaysExitsZero) {
    int x = 40;
    for (const Choice& c : kChoices) {
        SCOPED_TRACE(c.what);
        setCallig(c.bCallig);
        provideTouchpdd(c.touchpddPresent);
        // Each case taps its own spot, so that a late playback cannot pass for a later one.
        x += 40;
        std::string sample;
        for (std::uint32_t flags : {3u, 1u}) {
            auto record = tapshim::encodeSample({flags, 4 * x, 400, 10});
            sample.append(record.begin(), record.end());
        }
        kwtest::writeHostFile(dataFolder + "/choice.mac", sample);
        std::size_t requests = tapLogCount("playbackMacro");

        EXPECT_EQ(run("macroplay", {"\\My Documents\\keyWarden\\choice.mac"}), 0);
        std::string press = kwtest::readLineContaining(
            probe, "button press 1 " + std::to_string(x) + " 100", c.tapShimUsed ? 5000 : 2500);
        EXPECT_EQ(!press.empty(), c.tapShimUsed);
        // A request while a macro plays is not played: the next case waits for this one's end.
        if (!press.empty()) {
            EXPECT_FALSE(kwtest::readLineContaining(probe, "button release 1", 5000).empty());
        }
        // A chosen touchpdd.dll without playbackMacro ends the matter: tapShim is not tried.
        EXPECT_EQ(tapLogCount("playbackMacro"), requests + (c.tapShimUsed ? 1 : 0));
    }
}

TEST_F(MacroLibraryChoice, RecordingControlUsesTheSameChoice) {
    for (const Choice& c : kChoices) {
        SCOPED_TRACE(c.what);
        setCallig(c.bCallig);
        provideTouchpdd(c.touchpddPresent);
        std::filesystem::remove(dataFolder + "/newMacro.mac");
        std::filesystem::remove(root.path + "/touchpdd-calls.txt");

        ASSERT_EQ(run("kwmacro", {"start"}), 0);
        ASSERT_EQ(feed("3 400 400\n1 400 400 20\n"), 0);
        ASSERT_EQ(run("kwmacro", {"stop", "Notes"}), 0);

        std::string recorded = kwtest::readHostFile(dataFolder + "/newMacro.mac");
        if (c.tapShimUsed) {
            EXPECT_EQ(recorded.size(), 2 * 16 + tapshim::makeTrailer("Notes", 240, 320).size());
            EXPECT_EQ(touchpddCalls(), "") << "touchpdd.dll was tried";
        } else {
            EXPECT_EQ(recorded, "") << "tapShim recorded although touchpdd.dll was chosen";
            EXPECT_EQ(touchpddCalls(),
                      "startMacroRecording \\My Documents\\keyWarden\\newMacro.mac\n"
                      "endMacroRecording Notes\n");
        }
    }
}

}  // namespace
