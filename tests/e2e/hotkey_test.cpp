// Hot keys end to end: a helper window registers keys with the device host, real key presses
// come from XTest, and the helper's WM_HOTKEY lines show what was routed where.
#include "devhost_fixture.h"
#include <X11/XKBlib.h>
#include "plat/input.h"
#include "plat/keys.h"
#include "support/hotkeys.h"

#include <csignal>

namespace kwtest {
namespace {

using namespace std::chrono_literals;

class HotKeyTest : public DevhostTest {};

TEST_F(HotKeyTest, ButtonAndEnterReachTheRegisteringWindow) {
    Helper& a = helper("kwhotkeyhost", {"8:0xC1", "0x1000:0x0D"});
    ASSERT_EQ(a.lines.startingWith("registered").size(), 2u);
    EXPECT_EQ(a.lines.startingWith("registered 0xc1 ok").size(), 1u);
    EXPECT_EQ(a.lines.startingWith("registered 0xd ok").size(), 1u);

    tap("XF86Launch1");
    a.lines.pump(400);
    EXPECT_EQ(a.lines.startingWith("hotkey"),
              std::vector<std::string>{"hotkey 0xc1 0x00c10008"});

    std::size_t from = a.lines.seen.size();
    key("Return", true);
    EXPECT_EQ(a.lines.await("hotkey", 3000, &from), "hotkey 0xd 0x000d0000");
    key("Return", false);
    EXPECT_EQ(a.lines.await("hotkey", 3000, &from), "hotkey 0xd 0x000d1000");
}

TEST_F(HotKeyTest, QuickPressesEachCountWithoutPause) {
    // Presses that follow releases within the same millisecond are new presses, not repeats
    // (a double click must reach the receiver as two).
    Helper& a = helper("kwhotkeyhost", {"8:0xC4"});
    KeyCode code = keycode("XF86Launch4");
    for (int i = 0; i < 20; ++i) {
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    }
    XSync(dpy, False);
    EXPECT_TRUE(waitFor([&] {
        a.lines.pump(20);
        return a.lines.startingWith("hotkey").size() >= 20;
    }, 5000));
    a.lines.pump(300);
    EXPECT_EQ(a.lines.startingWith("hotkey 0xc4 0x00c40008").size(), 20u);
}

TEST_F(HotKeyTest, KeyHeldByAnotherWindowIsRefusedUntilTakenOver) {
    Helper& a = helper("kwhotkeyhost", {"8:0xC1"});
    Helper& refused = helper("kwhotkeyhost", {"8:0xC1"});
    EXPECT_FALSE(refused.lines.startingWith("registered 0xc1 fail").empty());

    Helper& b = helper("kwhotkeyhost", {"--take", "8:0xC1"});
    EXPECT_FALSE(b.lines.startingWith("registered 0xc1 ok").empty());
    tap("XF86Launch1");
    EXPECT_EQ(b.lines.await("hotkey", 3000), "hotkey 0xc1 0x00c10008");
    a.lines.pump(300);
    EXPECT_TRUE(a.lines.startingWith("hotkey").empty());
    EXPECT_TRUE(refused.lines.startingWith("hotkey").empty());
}

TEST_F(HotKeyTest, WindowThatVanishedLosesItsKeys) {
    Helper& a = helper("kwhotkeyhost", {"8:0xC2"});
    stop(a.child);
    tap("XF86Launch2");  // posting to the dead window fails: its registration goes
    std::this_thread::sleep_for(300ms);
    Helper& b = helper("kwhotkeyhost", {"8:0xC2"});
    EXPECT_FALSE(b.lines.startingWith("registered 0xc2 ok").empty());
    tap("XF86Launch2");
    EXPECT_EQ(b.lines.await("hotkey", 3000), "hotkey 0xc2 0x00c20008");
}

TEST_F(HotKeyTest, ModifiersMustBeHeldButLocksNeverBlock) {
    Helper& a = helper("kwhotkeyhost", {"2:0x41", "8:0xCF"});
    Helper& probe = helper("kwprobe", {});
    // Ctrl+A is the hot key; a bare A goes to the focused window.
    tap("a");
    EXPECT_FALSE(probe.lines.await("key press a 0x0", 3000).empty());
    key("Control_L", true);
    tap("a");
    key("Control_L", false);
    std::size_t from = 0;
    EXPECT_EQ(a.lines.await("hotkey", 3000, &from), "hotkey 0x41 0x00410002");

    // The button keysym the keymap lacked was added; Caps/Num Lock on do not block it.
    for (const char* lock : {"Caps_Lock", "Num_Lock"}) {
        tap(lock);
        tap("XF86LaunchF");
        EXPECT_EQ(a.lines.await("hotkey", 3000, &from), "hotkey 0xcf 0x00cf0008") << lock;
    }
    tap("Caps_Lock");
    tap("XF86LaunchF");
    EXPECT_EQ(a.lines.await("hotkey", 3000, &from), "hotkey 0xcf 0x00cf0008") << "only Num";
    tap("Num_Lock");
    unsigned state = 0;
    XkbGetIndicatorState(dpy, XkbUseCoreKbd, &state);
    EXPECT_EQ(state & 3u, 0u) << "locks left on";
}

TEST_F(HotKeyTest, HeldKeyStaysDownThroughAutoRepeatAndFiresOnce) {
    XAutoRepeatOn(dpy);
    XSync(dpy, False);
    // Auto-repeat really runs on this server: a held plain key repeats at the probe.
    Helper& probe = helper("kwprobe", {});
    key("b", true);
    std::this_thread::sleep_for(1200ms);
    key("b", false);
    probe.lines.pump(300);
    ASSERT_GT(probe.lines.startingWith("key press b").size(), 2u);

    Helper& a = helper("kwhotkeyhost", {"8:0xC3"});
    key("XF86Launch3", true);
    bool alwaysDown = true;
    auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
        if (!(plat::getAsyncKeyState(0xC3) & 0x8000)) alwaysDown = false;
        std::this_thread::sleep_for(5ms);
    }
    key("XF86Launch3", false);
    EXPECT_TRUE(alwaysDown);
    EXPECT_TRUE(waitFor([] { return (plat::getAsyncKeyState(0xC3) & 0x8000) == 0; }, 2000));
    a.lines.pump(400);
    EXPECT_EQ(a.lines.startingWith("hotkey"),
              std::vector<std::string>{"hotkey 0xc3 0x00c30008"});
}

TEST_F(HotKeyTest, AHoldersKeysEndWithItsProcess) {
    Helper& a = helper("kwhotkeyhost", {"0:0x26", "8:0xC1"});
    std::uint32_t window = static_cast<std::uint32_t>(std::stoul(a.window, nullptr, 0));
    ASSERT_EQ(hotKeyCount(window), 2u);
    Helper& probe = helper("kwprobe", {});
    kill(a.child.pid, SIGKILL);
    waitExit(a.child, 5000);
    // Released at once, not on the first press that finds the window gone.
    EXPECT_EQ(hotKeyCount(window), 0u);
    tap("Up");
    EXPECT_FALSE(probe.lines.await("key press Up", 3000).empty());
}

TEST_F(HotKeyTest, AHolderReadsItsKeysStateAsOfEachHotKey) {
    // The press and the release (MOD_KEYUP), each followed by the state the holder reads at
    // once: never older than the hot key, also after the host restarted.
    Helper& a = helper("kwhotkeyhost", {"--state", "0x1008:0xC1"});
    std::uint32_t window = static_cast<std::uint32_t>(std::stoul(a.window, nullptr, 0));
    for (int round = 0; round < 2; ++round) {
        std::size_t from = a.lines.seen.size();
        for (int press = 0; press < 3; ++press) {
            key("XF86Launch1", true);
            EXPECT_EQ(a.lines.await("state", 3000, &from), "state 0xc1 down") << "round " << round;
            key("XF86Launch1", false);
            EXPECT_EQ(a.lines.await("state", 3000, &from), "state 0xc1 up") << "round " << round;
        }
        crashDevhost();
        ASSERT_TRUE(waitFor([&] { return hotKeyCount(window) == 1; }, 5000));
    }
}

TEST_F(HotKeyTest, ARestartedHostGetsBackEveryKeyAndATakenKeyStaysTaken) {
    Helper& a = helper("kwhotkeyhost", {"8:0xC1", "8:0xC2"});
    Helper& b = helper("kwhotkeyhost", {"--take", "8:0xC1"});
    std::uint32_t windowA = static_cast<std::uint32_t>(std::stoul(a.window, nullptr, 0));
    std::uint32_t windowB = static_cast<std::uint32_t>(std::stoul(b.window, nullptr, 0));
    ASSERT_EQ(hotKeyCount(windowA), 1u);

    // Twice, so that both orders in which the two holders may come back are likely met.
    for (int round = 0; round < 2; ++round) {
        crashDevhost();
        ASSERT_TRUE(waitFor([&] { return hotKeyCount(windowA) == 1 && hotKeyCount(windowB) == 1; },
                            5000))
            << "round " << round << ": A holds " << hotKeyCount(windowA) << ", B holds "
            << hotKeyCount(windowB);
        std::size_t fromA = a.lines.seen.size(), fromB = b.lines.seen.size();
        tap("XF86Launch1");
        tap("XF86Launch2");
        EXPECT_EQ(b.lines.await("hotkey", 3000, &fromB), "hotkey 0xc1 0x00c10008");
        EXPECT_EQ(a.lines.await("hotkey", 3000, &fromA), "hotkey 0xc2 0x00c20008");
        a.lines.pump(200);
        EXPECT_EQ(a.lines.await("hotkey", 0, &fromA), "") << "the taken key went back to A";
    }
}

}  // namespace
}  // namespace kwtest
