// Buttons from evdev end to end: a pipe stands in for the device node, the device host takes
// it as the registry says, and a hot-key holder and a probe application show what became of
// each key: WM_HOTKEY with its release, the key state, the key passed on to the focus, an
// unplugged and re-plugged device, and device entries that are no input device.
#include "devhost_fixture.h"

#include <fcntl.h>
#include <spawn.h>

#include "plat/input.h"
#include "support/evdev.h"

extern char** environ;

namespace kwtest {
namespace {

class EvdevButtonsTest : public DevhostTest {
protected:
    void SetUp() override {
        DevhostTest::SetUp();
        if (HasFatalFailure()) return;
        buttons = makeEvdevPipe(root.path + "/buttons");
    }
    void TearDown() override {
        unplug(buttons);
        DevhostTest::TearDown();
    }
    // The device host, started again with its stderr in a file.
    void restartDevhostLogging() {
        stop(devhost);
        errFile = root.path + "/devhost.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::string program = binPath("devhost");
        char* argv[] = {program.data(), nullptr};
        ASSERT_EQ(posix_spawn(&devhost.pid, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_TRUE(devhostAnswers(10000));
    }
    static bool keyDown(std::uint32_t vk) {
        return (static_cast<std::uint16_t>(plat::getAsyncKeyState(vk)) & 0x8000u) != 0;
    }

    EvdevPipe buttons;
    std::string errFile;
};

TEST_F(EvdevButtonsTest, AButtonBeyondXIsAHotKeyWithItsReleaseAndItsState) {
    setEvdevButtons(buttons.path);
    restartDevhost();
    Helper& holder = helper("kwhotkeyhost", {"0x1008:0xC5"});  // MOD_WIN | MOD_KEYUP
    ASSERT_TRUE(plugIn(buttons));
    std::size_t from = 0;

    ASSERT_TRUE(writeKey(buttons, KEY_MACRO1, true));
    EXPECT_EQ(holder.lines.await("hotkey", 3000, &from), "hotkey 0xc5 0x00c50008");
    EXPECT_TRUE(keyDown(0xC5)) << "the state comes from the device";
    EXPECT_FALSE(keyDown(0xC6));
    ASSERT_TRUE(writeKey(buttons, KEY_MACRO1, false));
    EXPECT_EQ(holder.lines.await("hotkey", 3000, &from), "hotkey 0xc5 0x00c51008");
    EXPECT_TRUE(waitFor([] { return !keyDown(0xC5); }, 2000));
}

TEST_F(EvdevButtonsTest, AHotKeyReachesItsHolderWithoutTheXServerOnTheWay) {
    setEvdevButtons(buttons.path);
    restartDevhost();
    Helper& holder = helper("kwhotkeyhost", {"0x1008:0xC5"});
    ASSERT_TRUE(plugIn(buttons));
    // While this client holds the server, nothing another client sends through it arrives.
    XGrabServer(dpy);
    XSync(dpy, False);
    std::size_t from = 0;
    ASSERT_TRUE(writeKey(buttons, KEY_MACRO1, true));
    EXPECT_EQ(holder.lines.await("hotkey", 3000, &from), "hotkey 0xc5 0x00c50008");
    ASSERT_TRUE(writeKey(buttons, KEY_MACRO1, false));
    EXPECT_EQ(holder.lines.await("hotkey", 3000, &from), "hotkey 0xc5 0x00c51008");
    XUngrabServer(dpy);
    XSync(dpy, False);
}

TEST_F(EvdevButtonsTest, KeysNobodyHoldsArePassedOnToTheFocus) {
    // KEY_A is not mapped; KEY_MACRO2 is mapped to 0xC6, which nobody holds.
    setEvdevButtons(buttons.path);
    restartDevhost();
    Helper& probe = helper("kwprobe", {});
    ASSERT_TRUE(plugIn(buttons));
    ASSERT_TRUE(play(buttons, keyRecording(KEY_A, {{0, 30}})));
    std::size_t from = 0;
    // "key press|release KEYSYM ..." without what follows the keysym.
    auto next = [&](const char* what) {
        std::string line = probe.lines.await(what, 3000, &from);
        return line.substr(0, line.find(' ', std::string(what).size() + 1));
    };
    EXPECT_EQ(next("key press"), "key press a");
    EXPECT_EQ(next("key release"), "key release a");
    ASSERT_TRUE(play(buttons, keyRecording(KEY_MACRO2, {{0, 30}})));
    EXPECT_EQ(next("key press"), "key press XF86Launch6");
    EXPECT_EQ(next("key release"), "key release XF86Launch6");

    // Held by a window now: it no longer reaches the focus.
    Helper& holder = helper("kwhotkeyhost", {"8:0xC6"});
    std::size_t probeAt = probe.lines.seen.size();
    ASSERT_TRUE(play(buttons, keyRecording(KEY_MACRO2, {{0, 30}})));
    EXPECT_EQ(holder.lines.await("hotkey", 3000), "hotkey 0xc6 0x00c60008");
    EXPECT_TRUE(probe.lines.await("key ", 500, &probeAt).empty());
}

TEST_F(EvdevButtonsTest, AnUnpluggedDeviceReleasesItsKeysAndIsTakenAgain) {
    setEvdevButtons(buttons.path, "0x290=0xC1");
    restartDevhost();
    Helper& holder = helper("kwhotkeyhost", {"0x1008:0xC1"});
    ASSERT_TRUE(plugIn(buttons));
    std::size_t from = 0;
    ASSERT_TRUE(writeKey(buttons, KEY_MACRO1, true));
    EXPECT_EQ(holder.lines.await("hotkey", 3000, &from), "hotkey 0xc1 0x00c10008");

    // Unplugged in the middle of the release's record: the held key goes up for its holder.
    input_event release = evdevRecord(EV_KEY, KEY_MACRO1, 0);
    ASSERT_EQ(write(buttons.fd, &release, sizeof release / 2), static_cast<ssize_t>(sizeof release / 2));
    unplug(buttons);
    EXPECT_EQ(holder.lines.await("hotkey", 3000, &from), "hotkey 0xc1 0x00c11008");
    EXPECT_TRUE(waitFor([] { return !keyDown(0xC1); }, 2000));

    // Plugged in again: the half record is gone and the device works as before.
    ASSERT_TRUE(plugIn(buttons));
    ASSERT_TRUE(play(buttons, keyRecording(KEY_MACRO1, {{0, 30}})));
    EXPECT_EQ(holder.lines.await("hotkey", 3000, &from), "hotkey 0xc1 0x00c10008");
    EXPECT_EQ(holder.lines.await("hotkey", 3000, &from), "hotkey 0xc1 0x00c11008");
    holder.lines.pump(300);
    EXPECT_EQ(holder.lines.startingWith("hotkey").size(), 4u);
}

TEST_F(EvdevButtonsTest, EntriesThatAreNoInputDeviceAreLoggedOnceAndSkipped) {
    // A regular file full of presses, a missing node, and the working pipe.
    std::string file = root.path + "/event-file";
    std::vector<input_event> presses = keyRecording(KEY_MACRO1, {{0, 10}});
    writeHostFile(file, std::string(reinterpret_cast<const char*>(presses.data()),
                                    presses.size() * sizeof(input_event)));
    std::string missing = root.path + "/missing-event";
    setEvdevButtons(file + ";" + missing + ";" + buttons.path, "656=0xC5;oops");
    restartDevhostLogging();
    Helper& holder = helper("kwhotkeyhost", {"8:0xC5"});
    holder.lines.pump(2500);  // the failing entries are tried again meanwhile
    EXPECT_TRUE(holder.lines.startingWith("hotkey").empty()) << "the regular file was read";

    ASSERT_TRUE(plugIn(buttons));
    ASSERT_TRUE(play(buttons, keyRecording(KEY_MACRO1, {{0, 30}})));
    EXPECT_EQ(holder.lines.await("hotkey", 3000), "hotkey 0xc5 0x00c50008");

    std::string log = readHostFile(errFile);
    auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(file + ": a regular file, not an input device"), 1u) << log;
    EXPECT_EQ(count("cannot open " + missing), 1u) << log;
    EXPECT_EQ(count("EvdevMap: entry \"oops\" skipped"), 1u) << log;
    EXPECT_TRUE(isRunning(devhost));
}

}  // namespace
}  // namespace kwtest
