// The device host in a Wayland session on a headless sway, with no X server: keys and
// characters from keybd_event and PostKeybdMessage, mouse_event and the touch driver's taps,
// evdev keys nobody holds passed on (virtual keyboard, or uinput where it can write), the key
// state of injected keys, and the host's start and end with its compositor. A native probe
// shows what reached the application.
#include <gtest/gtest.h>
#include <linux/input.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/input.h"
#include "plat/keys.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "support/device_root.h"
#include "support/evdev.h"
#include "support/host_peer.h"
#include "support/lines.h"
#include "support/process.h"
#include "support/sway.h"
#include "support/touch.h"

namespace kwtest {
namespace {

void setKeybdValue(const char16_t* name, const std::string& value) {
    plat::RegKey key;
    ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::localMachine, u"HARDWARE\\DEVICEMAP\\KEYBD", key));
    ASSERT_TRUE(plat::regSetString(key, name, plat::fromUtf8(value)));
    plat::regCloseKey(key);
}

bool keyDown(std::uint32_t vk) {
    return (static_cast<std::uint16_t>(plat::getAsyncKeyState(vk)) & 0x8000u) != 0;
}

// The device host of a fresh device root on a compositor, its stderr in a file.
struct WaylandDevhost {
    DeviceRoot root;
    Child devhost;
    std::string errFile;

    void prepare() {
        setenv("KW_SESSION", "wayland", 1);
        unsetenv("DISPLAY");
        root = makeDeviceRoot();
        errFile = root.path + "/devhost.err";
        // No uinput unless a test names one: keys then go through the virtual keyboard.
        setKeybdValue(u"UinputDevice", "");
    }
    void start() {
        devhost = spawn(binPath("devhost"), {"-v"}, false, errFile);
    }
    void end() {
        stop(devhost);
        removeDeviceRoot(root);
    }
    std::string log() const { return readHostFile(errFile); }
};

class WaylandDevhostTest : public SwaySuite {
protected:
    void SetUp() override {
        SwaySuite::SetUp();
        if (IsSkipped()) return;
        host.prepare();
        buttons = makeEvdevPipe(host.root.path + "/buttons");
        setEvdevButtons(buttons.path);
    }
    void TearDown() override {
        stop(probe);
        unplug(buttons);
        host.end();
    }
    // Starts the host and a probe that has the keyboard focus (the seat has a keyboard once
    // the host's virtual keyboard exists).
    void startAll() {
        host.start();
        ASSERT_TRUE(devhostAnswers(10000)) << host.log();
        probe = spawn(binPath("kwwlprobe"), {"Probe", "kw.probe"}, true);
        lines.child = &probe;
        std::string ready = lines.await("ready", 15000);
        ASSERT_FALSE(ready.empty());
        std::sscanf(ready.c_str(), "ready %dx%d", &width, &height);
        ASSERT_FALSE(lines.await("focus in", 5000).empty()) << host.log();
    }
    // The probe's next line after the last one asked for that starts with prefix.
    std::string next(const std::string& prefix, int ms = 5000) { return lines.await(prefix, ms, &at); }
    // "KEYSYM MODS" of the probe's next key press.
    std::string nextPress() { return keyPressOf(next("key press")); }
    static void post(std::uint32_t ch) {
        std::uint32_t down = plat::KeyStateDownFlag, up = plat::KeyStateUpFlag;
        ASSERT_TRUE(plat::postKeybdMessage(plat::kFocusWindow, ch, down, 1, &down, &ch));
        ASSERT_TRUE(plat::postKeybdMessage(plat::kFocusWindow, ch, up, 1, &up, &ch));
    }
    // Moves the pointer by mouse_event until the probe has it (the seat's pointer appears with
    // the first move, and the probe takes it only then).
    bool pointerInProbe() {
        return waitFor(
            [&] {
                plat::mouseEvent(plat::MOUSEEVENTF_MOVE | plat::MOUSEEVENTF_ABSOLUTE, 100, 100, 0, 0);
                plat::mouseEvent(plat::MOUSEEVENTF_MOVE | plat::MOUSEEVENTF_ABSOLUTE, 200, 200, 0, 0);
                return !next("pointer in", 100).empty();
            },
            5000);
    }

    WaylandDevhost host;
    EvdevPipe buttons;
    Child probe;
    Lines lines;
    std::size_t at = 0;
    int width = 0, height = 0;
};

TEST_F(WaylandDevhostTest, KeysAndCharactersArriveWithTheirModifiers) {
    startAll();
    if (HasFatalFailure()) return;
    // Typed characters no layout has, then "^c": Ctrl held by keybd_event around a c.
    for (std::uint32_t ch : {U'~', U'^', U'é', U'A'}) post(ch);
    plat::keybdEvent(plat::VK_CONTROL, 0, 0, 0);
    EXPECT_TRUE(keyDown(plat::VK_CONTROL)) << "the host tells the state of what it holds down";
    plat::keybdEvent('C', 0, 0, 0);
    plat::keybdEvent('C', 0, plat::KEYEVENTF_KEYUP, 0);
    plat::keybdEvent(plat::VK_CONTROL, 0, plat::KEYEVENTF_KEYUP, 0);
    EXPECT_FALSE(keyDown(plat::VK_CONTROL));
    std::uint32_t down = plat::KeyStateDownFlag, up = plat::KeyStateUpFlag;
    // A code without a character (as the arrows are sent): its key.
    ASSERT_TRUE(plat::postKeybdMessage(plat::kFocusWindow, plat::VK_UP, down, 0, nullptr, nullptr));
    ASSERT_TRUE(plat::postKeybdMessage(plat::kFocusWindow, plat::VK_UP, up, 0, nullptr, nullptr));
    for (const char* expected : {"asciitilde 0x0", "asciicircum 0x0", "eacute 0x0", "A 0x0",
                                 "Control_L 0x0", "c 0x4", "Up 0x0"})
        EXPECT_EQ(nextPress(), expected);
    std::uint32_t none = 0x01;  // a control character with no key and a code with none
    EXPECT_FALSE(plat::postKeybdMessage(plat::kFocusWindow, 0xFF, down, 1, &down, &none));
}

TEST_F(WaylandDevhostTest, MouseEventAndTouchSamplesPressWhereTheyPoint) {
    plat::RegKey key;
    ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::localMachine, u"HARDWARE\\DEVICEMAP\\TOUCH", key));
    ASSERT_TRUE(plat::regSetString(key, u"DriverName", plat::fromUtf8(libPath("libsimtouch.so"))));
    plat::regCloseKey(key);
    startAll();
    if (HasFatalFailure()) return;
    // The lone borderless window covers the output: its points are the screen's.
    std::string size = lines.await("size", 2000);
    if (!size.empty()) std::sscanf(size.c_str(), "size %dx%d", &width, &height);
    ASSERT_TRUE(pointerInProbe());

    // mouse_event: 0..65535 across the screen, the button where the pointer is.
    int x = width / 4, y = height / 3;
    plat::mouseEvent(plat::MOUSEEVENTF_MOVE | plat::MOUSEEVENTF_ABSOLUTE, x * 65536 / width + 1,
                     y * 65536 / height + 1, 0, 0);
    plat::mouseEvent(plat::MOUSEEVENTF_ABSOLUTE | plat::MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    plat::mouseEvent(plat::MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    int px = -1, py = -1;
    std::string press = next("button press", 5000);
    ASSERT_EQ(std::sscanf(press.c_str(), "button press 1 %d %d", &px, &py), 2) << press;
    EXPECT_NEAR(px, x, 1);
    EXPECT_NEAR(py, y, 1);
    EXPECT_FALSE(next("button release 1", 5000).empty());
    plat::mouseEvent(plat::MOUSEEVENTF_MOVE, 10, -5, 0, 0);  // relative
    std::string moved = next("motion", 5000);
    ASSERT_EQ(std::sscanf(moved.c_str(), "motion %d %d", &px, &py), 2) << moved;
    EXPECT_NEAR(px, x + 10, 1);
    EXPECT_NEAR(py, y - 5, 1);

    // The touch driver's samples: pixels × 4, down presses, up releases, a drag in between;
    // one beyond the screen's edge stays on it.
    ASSERT_EQ(feedTouch(host.root.path, "3 400 800\n0xB 480 880 50\n9 480 880\n"), 0);
    press = next("button press", 5000);
    EXPECT_NE(press.find("button press 1 100 200"), std::string::npos) << press;
    std::string release = next("button release", 5000);
    EXPECT_NE(release.find("button release 1 120 220"), std::string::npos) << release;
    ASSERT_EQ(feedTouch(host.root.path, "3 400 100000\n1 400 100000\n"), 0);
    press = next("button press", 5000);
    EXPECT_NE(press.find("button press 1 100 " + std::to_string(height - 1)), std::string::npos)
        << press;
}

TEST_F(WaylandDevhostTest, EvdevKeysNobodyHoldsReachTheFocus) {
    startAll();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(plugIn(buttons));
    // Each goes on as itself: the keysym the layout gives its code, as through uinput.
    ASSERT_TRUE(play(buttons, keyRecording(KEY_UP, {{0, 30}})));
    ASSERT_TRUE(play(buttons, keyRecording(KEY_MACRO2, {{0, 30}})));
    EXPECT_EQ(nextPress(), "Up 0x0");
    EXPECT_EQ(nextPress(), "XF86Macro2 0x0");
    EXPECT_FALSE(next("key release XF86Macro2", 5000).empty());
}

TEST_F(WaylandDevhostTest, WithAWritableUinputNodeKeysGoThroughIt) {
    // A FIFO stands in for /dev/uinput; what the host writes is read back as key records.
    std::string node = host.root.path + "/uinput";
    ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
    int reader = open(node.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    setKeybdValue(u"UinputDevice", node);
    startAll();
    ASSERT_TRUE(plugIn(buttons));
    ASSERT_TRUE(play(buttons, keyRecording(KEY_UP, {{0, 30}})));
    std::vector<input_event> records;
    ASSERT_TRUE(waitFor(
        [&] {
            input_event e;
            while (read(reader, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) records.push_back(e);
            return records.size() >= 4;
        },
        5000));
    close(reader);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_TRUE(records[0].type == EV_KEY && records[0].code == KEY_UP && records[0].value == 1);
    EXPECT_TRUE(records[1].type == EV_SYN && records[1].code == SYN_REPORT);
    EXPECT_TRUE(records[2].type == EV_KEY && records[2].code == KEY_UP && records[2].value == 0);
    EXPECT_TRUE(next("key press", 500).empty())
        << "the key went through uinput, not the virtual keyboard as well";
}

TEST_F(WaylandDevhostTest, AHeldEvdevButtonReachesItsHolderWithItsReleaseAndState) {
    startAll();
    if (HasFatalFailure()) return;
    Helper holder;
    startHelper(holder, "kwhotkeyhost", {"0x1008:0xC5"});  // MOD_WIN | MOD_KEYUP
    if (HasFatalFailure()) return;
    ASSERT_TRUE(plugIn(buttons));
    std::size_t from = 0;
    ASSERT_TRUE(writeKey(buttons, KEY_MACRO1, true));
    EXPECT_EQ(holder.lines.await("hotkey", 3000, &from), "hotkey 0xc5 0x00c50008");
    EXPECT_TRUE(keyDown(0xC5));
    ASSERT_TRUE(writeKey(buttons, KEY_MACRO1, false));
    EXPECT_EQ(holder.lines.await("hotkey", 3000, &from), "hotkey 0xc5 0x00c51008");
    EXPECT_TRUE(waitFor([] { return !keyDown(0xC5); }, 2000));
    EXPECT_TRUE(next("key press", 300).empty()) << "a held button never reaches the focus";
    stop(holder.child);
}

TEST_F(WaylandDevhostTest, KeybdEventOfAHeldKeyReachesItsHolderAndPostKeybdMessageNever) {
    startAll();
    if (HasFatalFailure()) return;
    Helper holder;
    startHelper(holder, "kwhotkeyhost", {"8:0xC1", "0x1002:0x43"});  // Launch1; Ctrl+C with release
    if (HasFatalFailure()) return;
    std::size_t from = 0;
    plat::keybdEvent(0xC1, 0, 0, 0);
    EXPECT_EQ(holder.lines.await("hotkey", 3000, &from), "hotkey 0xc1 0x00c10008");
    EXPECT_TRUE(keyDown(0xC1)) << "its holder reads the key's state at once";
    plat::keybdEvent(0xC1, 0, 0, 0);  // a repeat while held: no second hot key
    plat::keybdEvent(0xC1, 0, plat::KEYEVENTF_KEYUP, 0);
    EXPECT_FALSE(keyDown(0xC1));

    // Ctrl+C is held; a plain C is not, and Ctrl+C's release goes to its holder too.
    plat::keybdEvent('C', 0, 0, 0);
    plat::keybdEvent('C', 0, plat::KEYEVENTF_KEYUP, 0);
    plat::keybdEvent(plat::VK_CONTROL, 0, 0, 0);
    plat::keybdEvent('C', 0, 0, 0);
    EXPECT_EQ(holder.lines.await("hotkey", 3000, &from), "hotkey 0x43 0x00430002");
    plat::keybdEvent('C', 0, plat::KEYEVENTF_KEYUP, 0);
    EXPECT_EQ(holder.lines.await("hotkey", 3000, &from), "hotkey 0x43 0x00431002");
    plat::keybdEvent(plat::VK_CONTROL, 0, plat::KEYEVENTF_KEYUP, 0);

    // PostKeybdMessage of the held Launch1 goes to the application.
    std::uint32_t down = plat::KeyStateDownFlag, up = plat::KeyStateUpFlag;
    ASSERT_TRUE(plat::postKeybdMessage(plat::kFocusWindow, 0xC1, down, 0, nullptr, nullptr));
    ASSERT_TRUE(plat::postKeybdMessage(plat::kFocusWindow, 0xC1, up, 0, nullptr, nullptr));
    for (const char* expected : {"c 0x0", "Control_L 0x0", "XF86Launch1 0x0"})
        EXPECT_EQ(nextPress(), expected);
    holder.lines.pump(200);
    EXPECT_EQ(holder.lines.startingWith("hotkey").size(), 3u);
    stop(holder.child);
}

// Compositors of its own: one that never runs, one stopped under the host.
class WaylandDevhostLife : public ::testing::Test {
protected:
    void SetUp() override {
        host.prepare();
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime) savedRuntime = runtime;
    }
    void TearDown() override {
        host.end();
        stopSway(own);
        if (savedRuntime.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    }
    std::string savedRuntime;
    WaylandDevhost host;
    Sway own;
};

TEST_F(WaylandDevhostLife, WithoutACompositorItSaysSoAndEnds) {
    setenv("WAYLAND_DISPLAY", (host.root.path + "/no-compositor").c_str(), 1);
    host.start();
    EXPECT_EQ(waitExit(host.devhost, 10000), 1);
    EXPECT_NE(host.log().find("devhost: no Wayland compositor answers at " + host.root.path +
                              "/no-compositor"),
              std::string::npos)
        << host.log();
}

TEST_F(WaylandDevhostLife, WithoutVirtualDevicesKeysAndTapsFailVisiblyAndTheHostServesOn) {
    // A compositor with one output and nothing else: no seat, no virtual keyboard or pointer.
    std::string socket;
    Child bare = startBareCompositor(host.root.path, socket);
    ASSERT_GT(bare.pid, 0);
    setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    EvdevPipe buttons = makeEvdevPipe(host.root.path + "/buttons");
    setEvdevButtons(buttons.path);
    host.start();
    ASSERT_TRUE(devhostAnswers(10000)) << host.log();

    std::uint32_t ch = 'a', down = plat::KeyStateDownFlag;
    EXPECT_FALSE(plat::postKeybdMessage(plat::kFocusWindow, 'A', down, 1, &down, &ch));
    plat::keybdEvent('A', 0, 0, 0);
    plat::mouseEvent(plat::MOUSEEVENTF_MOVE | plat::MOUSEEVENTF_ABSOLUTE, 100, 100, 0, 0);
    ASSERT_TRUE(plugIn(buttons));
    ASSERT_TRUE(play(buttons, keyRecording(KEY_UP, {{0, 10}})));
    EXPECT_TRUE(devhostAnswers(2000)) << "the host serves on";
    EXPECT_FALSE(keyDown('A')) << "a key that could not be sent is not down";
    unplug(buttons);
    stop(host.devhost);
    stop(bare);
    std::string log = host.log();
    EXPECT_NE(log.find("the compositor offers no virtual keyboard"), std::string::npos) << log;
    EXPECT_NE(log.find("keys cannot be sent"), std::string::npos) << log;
    EXPECT_EQ(log.find("keys cannot be sent"), log.rfind("keys cannot be sent")) << "said once";
    EXPECT_NE(log.find("taps cannot be sent"), std::string::npos) << log;
}

// A launcher names the compositor's socket, a terminal gives its path, a script a path
// through a link: one compositor, one host.
TEST_F(WaylandDevhostLife, OneHostPerCompositorHoweverItsSocketIsNamed) {
    own = startSway();
    ASSERT_GT(own.pid, 0);
    setenv("XDG_RUNTIME_DIR", own.runtimeDir.c_str(), 1);
    host.start();
    ASSERT_TRUE(devhostAnswers(10000)) << host.log();
    const std::string name = own.socket.substr(own.socket.rfind('/') + 1);
    const std::string link = host.root.path + "/session";
    ASSERT_EQ(symlink(own.runtimeDir.c_str(), link.c_str()), 0);
    for (const std::string& spelling : {name, own.socket, link + "/" + name}) {
        Child second = spawn("/bin/sh", {"-c", "WAYLAND_DISPLAY=" + spelling + " " +
                                                   binPath("devhost") + " 2>&1"},
                             true);
        std::string said = readLineContaining(second, "already runs", 10000);
        EXPECT_EQ(waitExit(second, 5000), 1) << spelling;
        EXPECT_FALSE(said.empty()) << spelling;
    }
    EXPECT_TRUE(isRunning(host.devhost));
}

TEST_F(WaylandDevhostLife, ACompositorThatGoesAwayEndsItCleanly) {
    own = startSway();
    ASSERT_GT(own.pid, 0);
    host.start();
    ASSERT_TRUE(devhostAnswers(10000)) << host.log();
    stopSway(own);
    EXPECT_EQ(waitExit(host.devhost, 10000), 0);
    EXPECT_NE(host.log().find("devhost: the Wayland compositor went away ("), std::string::npos)
        << host.log();
    EXPECT_NE(host.log().find("devhost: stopped"), std::string::npos) << host.log();
}

// A key a program pressed through keybd_event and never released goes up when the program's
// connection closes: for the key state every program asks, and for the focus.
TEST_F(WaylandDevhostTest, AKeyLeftDownByAProgramThatEndedGoesUp) {
    startAll();
    if (HasFatalFailure()) return;
    HostPeer asker;
    {
        HostPeer presser;
        ASSERT_EQ(presser.ask("KEYBD " + std::to_string(plat::VK_UP) + " 0"), "OK");
        EXPECT_EQ(asker.ask("KEYSTATE " + std::to_string(plat::VK_UP)), "DOWN");
        EXPECT_EQ(nextPress(), "Up 0x0");
    }
    EXPECT_TRUE(waitFor([&] { return asker.ask("KEYSTATE " + std::to_string(plat::VK_UP)) == "UP"; },
                        5000));
    EXPECT_FALSE(next("key release Up", 5000).empty());
}

}  // namespace
}  // namespace kwtest
