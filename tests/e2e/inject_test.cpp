// Injection end to end: keys and pointer input made through the device host arrive at a
// focused probe window as real X events, and an injected key passes a hot-key grab.
#include <cstdio>
#include <sstream>

#include "devhost_fixture.h"
#include <X11/XKBlib.h>
#include <X11/extensions/XRes.h>
#include <X11/keysym.h>
#include "plat/input.h"
#include "plat/keys.h"

namespace kwtest {
namespace {

using namespace std::chrono_literals;

class InjectTest : public DevhostTest {
protected:
    // The two PostKeybdMessage calls of one typed key.
    static void postKey(std::uint32_t vk, std::uint32_t downCount, std::uint32_t ch) {
        std::uint32_t down = plat::KeyStateDownFlag, up = plat::KeyStateUpFlag;
        ASSERT_TRUE(plat::postKeybdMessage(plat::kFocusWindow, vk, down, downCount, &down, &ch));
        ASSERT_TRUE(plat::postKeybdMessage(plat::kFocusWindow, vk, up, 1, &up, &ch));
    }
    // The keysym a probe key line stands for, with its Shift state applied.
    KeySym typed(const std::string& line) {
        std::istringstream in(line);
        std::string k, what, name, state;
        in >> k >> what >> name >> state;
        unsigned mods = static_cast<unsigned>(std::stoul(state, nullptr, 16));
        KeyCode code = keycode(name.c_str());
        return XkbKeycodeToKeysym(dpy, code, 0, (mods & ShiftMask) ? 1 : 0);
    }
};

TEST_F(InjectTest, PostedKeyPassesTheGrabAndTheGrabStays) {
    Helper& a = helper("kwhotkeyhost", {"0:0x26"});
    Helper& probe = helper("kwprobe", {});
    postKey(plat::VK_UP, 0, 0);
    EXPECT_EQ(probe.lines.await("key press", 3000).substr(0, 31), "key press Up 0x0 synthetic=0 t=");
    EXPECT_FALSE(probe.lines.await("key release Up 0x0 synthetic=0", 3000).empty());
    a.lines.pump(300);
    EXPECT_TRUE(a.lines.startingWith("hotkey").empty());

    // A physical Up still belongs to the grab holder.
    tap("Up");
    EXPECT_EQ(a.lines.await("hotkey", 3000), "hotkey 0x26 0x00260000");
    probe.lines.pump(200);
    EXPECT_EQ(probe.lines.startingWith("key press").size(), 1u);
}

TEST_F(InjectTest, PostedKeyReachesTheFocusWhileAHotKeyIsHeld) {
    Helper& a = helper("kwhotkeyhost", {"0x1000:0x0D"});
    Helper& probe = helper("kwprobe", {});
    key("Return", true);  // the press starts a keyboard grab that lasts until its release
    std::size_t from = 0;
    EXPECT_EQ(a.lines.await("hotkey", 3000, &from), "hotkey 0xd 0x000d0000");
    postKey(plat::VK_DOWN, 0, 0);
    EXPECT_FALSE(probe.lines.await("key press Down 0x0 synthetic=0", 3000).empty());
    key("Return", false);  // its release is still routed
    EXPECT_EQ(a.lines.await("hotkey", 3000, &from), "hotkey 0xd 0x000d1000");
}


// A posted key's answer means the server has the key: what the caller asks of the server on
// its own connection next sees it, press after press.
TEST_F(InjectTest, APostedKeyIsInTheServersStateWhenItsAnswerComes) {
    KeyCode a = keycode("a");
    auto down = [&] {
        char keys[32] = {};
        XQueryKeymap(dpy, keys);
        return (keys[a >> 3] & (1 << (a & 7))) != 0;
    };
    std::uint32_t downFlag = plat::KeyStateDownFlag, upFlag = plat::KeyStateUpFlag, ch = 'a';
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(plat::postKeybdMessage(plat::kFocusWindow, 0x41, downFlag, 1, &downFlag, &ch));
        ASSERT_TRUE(down()) << "round " << round;
        ASSERT_TRUE(plat::postKeybdMessage(plat::kFocusWindow, 0x41, upFlag, 1, &upFlag, &ch));
        ASSERT_FALSE(down()) << "round " << round;
    }
}
// Any client may destroy any window, the device host's own among them: a posted key is still
// answered, and still arrives.
TEST_F(InjectTest, APostedKeyIsAnsweredAfterAnotherClientDestroyedTheHostsWindows) {
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(dpy, DefaultRootWindow(dpy), &rootReturn, &parent, &children, &count));
    int destroyed = 0;
    for (unsigned i = 0; i < count; ++i) {
        XResClientIdSpec wanted{children[i], XRES_CLIENT_ID_PID_MASK};
        long n = 0;
        XResClientIdValue* ids = nullptr;
        if (XResQueryClientIds(dpy, 1, &wanted, &n, &ids) != Success) continue;
        bool host = n > 0 && XResGetClientPid(&ids[0]) == devhost.pid;
        XResClientIdsDestroy(n, ids);
        if (host) {
            XDestroyWindow(dpy, children[i]);
            ++destroyed;
        }
    }
    XFree(children);
    XSync(dpy, False);
    ASSERT_GT(destroyed, 0);
    Helper& probe = helper("kwprobe", {});
    postKey(plat::VK_DOWN, 0, 0);
    EXPECT_FALSE(probe.lines.await("key press Down 0x0 synthetic=0", 3000).empty());
}

TEST_F(InjectTest, KeybdEventsMakeControlC) {
    Helper& probe = helper("kwprobe", {});
    for (auto [vk, flags] : {std::pair{0x11u, 0u}, {0x43u, 0u}, {0x43u, 2u}, {0x11u, 2u}})
        plat::keybdEvent(static_cast<std::uint8_t>(vk),
                         static_cast<std::uint8_t>(plat::mapVirtualKey(vk, 0)), flags, 0);
    std::string c = probe.lines.await("key press c", 3000);
    ASSERT_FALSE(c.empty());
    std::istringstream in(c.substr(12));
    std::string state;
    in >> state;
    EXPECT_TRUE(std::stoul(state, nullptr, 16) & ControlMask) << c;
    EXPECT_NE(c.find("synthetic=0"), std::string::npos);
    EXPECT_FALSE(probe.lines.await("key release Control_L", 3000).empty());
}

TEST_F(InjectTest, ScanCodesAreKeycodesLessEight) {
    EXPECT_EQ(plat::mapVirtualKey(plat::VK_RETURN, 0), keycode("Return") - 8u);
    EXPECT_EQ(plat::mapVirtualKey(0x43, 0), keycode("c") - 8u);
    EXPECT_EQ(plat::mapVirtualKey(0x07, 0), 0u);  // no key for that code
    EXPECT_EQ(plat::mapVirtualKey(plat::VK_RETURN, 1), 0u);
}

TEST_F(InjectTest, AbsoluteMouseEventPressesAtTheScaledPoint) {
    Helper& probe = helper("kwprobe", {});
    plat::mouseEvent(plat::MOUSEEVENTF_ABSOLUTE | plat::MOUSEEVENTF_MOVE |
                         plat::MOUSEEVENTF_LEFTDOWN, 32768, 32768, 0, 0);
    plat::mouseEvent(plat::MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    std::string press = probe.lines.await("button press 1", 3000);
    int x = -1, y = -1;
    ASSERT_EQ(std::sscanf(press.c_str(), "button press 1 %d %d", &x, &y), 2) << press;
    EXPECT_NEAR(x, 120, 1);
    EXPECT_NEAR(y, 160, 1);
    EXPECT_FALSE(probe.lines.await("button release 1", 3000).empty());
}

TEST_F(InjectTest, CharactersArriveAsThemselves) {
    Helper& probe = helper("kwprobe", {});
    // Shift level 0 and 1, and characters the US keymap lacks (a key is lent for them).
    const std::pair<std::uint32_t, KeySym> cases[] = {
        {'a', XK_a}, {'A', XK_A}, {'@', XK_at}, {'\r', XK_Return},
        {0xFC, XK_udiaeresis}, {0x20AC, XK_EuroSign}, {0x263A, 0x0100263A},
    };
    std::size_t from = 0;
    for (auto [ch, sym] : cases) {
        postKey(0x41, 1, ch);
        std::string line = probe.lines.await("key press", 3000, &from);
        while (line.find("Shift") != std::string::npos)
            line = probe.lines.await("key press", 3000, &from);
        ASSERT_FALSE(line.empty()) << std::hex << ch;
        EXPECT_EQ(typed(line), sym) << line;
        EXPECT_NE(line.find("synthetic=0"), std::string::npos);
        EXPECT_FALSE(probe.lines.await("key release", 3000, &from).empty());
    }
}

}  // namespace
}  // namespace kwtest
