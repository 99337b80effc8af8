// The virtual keyboard on a headless sway: keys of the key table, characters no layout has,
// modifiers through the modifiers request, more characters than the keymap has codes for,
// and a keymap the compositor refuses. A native probe shows what reached the application.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <string>

#include "keyboard.h"
#include "support/lines.h"
#include "support/process.h"
#include "support/sway.h"

using namespace plat::wayland;

namespace {

class WaylandKeyboard : public kwtest::SwaySuite {
protected:
    void SetUp() override {
        SwaySuite::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(connectSession(conn, sway.socket.c_str())) << conn.error;
        ASSERT_TRUE(startKeyboard(conn, kb)) << kb.error;
        // The seat has a keyboard only once ours exists; the probe then gets the focus.
        probe = kwtest::spawn(kwtest::binPath("kwwlprobe"), {"Typed", "kw.typed"}, true);
        ASSERT_FALSE(kwtest::readLineContaining(probe, "focus in", 15000).empty());
    }
    void TearDown() override {
        kwtest::stop(probe);
        stopKeyboard(conn, kb);
        disconnectSession(conn);
    }

    bool tap(std::uint32_t keysym) {
        return sendKeysym(conn, kb, keysym, true) && sendKeysym(conn, kb, keysym, false);
    }
    // "KEYSYM MODS" of the probe's next key press line.
    std::string nextPress() {
        return kwtest::keyPressOf(kwtest::readLineContaining(probe, "key press", 5000));
    }

    Connection conn;
    VirtualKeyboard kb;
    kwtest::Child probe;
};

TEST_F(WaylandKeyboard, KeysAndCharactersArriveWhateverTheLayout) {
    for (std::uint32_t ch : {U'a', U'~', U'^', U'é', U'€', U'A'}) ASSERT_TRUE(tap(keysymForCharacter(ch)));
    ASSERT_TRUE(tap(XKB_KEY_Up));
    ASSERT_TRUE(tap(XKB_KEY_XF86Launch5));
    for (const char* expected : {"a 0x0", "asciitilde 0x0", "asciicircum 0x0", "eacute 0x0",
                                 "EuroSign 0x0", "A 0x0", "Up 0x0", "XF86Launch5 0x0"})
        EXPECT_EQ(nextPress(), expected);
}

TEST_F(WaylandKeyboard, ModifierKeysSetTheModifiersTheApplicationSees) {
    // Ctrl+c, then Shift held on both sides and let go one side at a time, then a plain key.
    ASSERT_TRUE(sendKeysym(conn, kb, XKB_KEY_Control_L, true));
    ASSERT_TRUE(tap(XKB_KEY_c));
    ASSERT_TRUE(sendKeysym(conn, kb, XKB_KEY_Control_L, false));
    ASSERT_TRUE(sendKeysym(conn, kb, XKB_KEY_Shift_L, true));
    ASSERT_TRUE(sendKeysym(conn, kb, XKB_KEY_Shift_R, true));
    ASSERT_TRUE(sendKeysym(conn, kb, XKB_KEY_Shift_L, false));
    ASSERT_TRUE(tap(XKB_KEY_x));
    ASSERT_TRUE(sendKeysym(conn, kb, XKB_KEY_Shift_R, false));
    ASSERT_TRUE(tap(XKB_KEY_y));
    EXPECT_EQ(nextPress(), "Control_L 0x0");
    EXPECT_EQ(nextPress(), "c 0x4");
    EXPECT_EQ(nextPress(), "Shift_L 0x0");
    EXPECT_EQ(nextPress(), "Shift_R 0x1");
    EXPECT_EQ(nextPress(), "x 0x1") << "Shift stays down while its other key is";
    EXPECT_EQ(nextPress(), "y 0x0");
}

TEST_F(WaylandKeyboard, MoreCharactersThanCodesAllArrive) {
    // Every code is taken after some dozens; each later one takes over a key, and the
    // application gets the new keymap before the key.
    std::string expected;
    for (std::uint32_t ch = 0x3041; ch < 0x3041 + 120; ++ch) ASSERT_TRUE(tap(keysymForCharacter(ch)));
    for (std::uint32_t ch = 0x3041; ch < 0x3041 + 120; ++ch) {
        char name[64];
        xkb_keysym_get_name(keysymForCharacter(ch), name, sizeof name);
        ASSERT_EQ(nextPress(), std::string(name) + " 0x0");
    }
    EXPECT_EQ(kb.layout.keysyms.size(), kLastKeyCode - kFirstKeyCode + 1);
}

TEST_F(WaylandKeyboard, ARefusedKeymapLeavesTheKeyboardUnusableWithAReason) {
    EXPECT_FALSE(sendKeymap(conn, kb, "xkb_keymap { this is no keymap", 5000));
    EXPECT_FALSE(kb.usable);
    EXPECT_NE(kb.error.find("refused"), std::string::npos) << kb.error;
    EXPECT_FALSE(sendKeysym(conn, kb, XKB_KEY_a, true)) << "keys fail visibly";

    // The compositor itself goes on: a new connection types again.
    disconnectSession(conn);
    kb = VirtualKeyboard{};
    ASSERT_TRUE(connectSession(conn, sway.socket.c_str())) << conn.error;
    ASSERT_TRUE(startKeyboard(conn, kb)) << kb.error;
    // The seat lost its keyboard with the refused one: the probe takes the new one.
    ASSERT_FALSE(kwtest::readLineContaining(probe, "focus in", 5000).empty());
    ASSERT_TRUE(tap(XKB_KEY_b));
    EXPECT_EQ(nextPress(), "b 0x0");
}

}  // namespace
