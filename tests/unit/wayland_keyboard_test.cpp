// The virtual keyboard's own keymap, compiled the way a compositor and its clients compile it:
// every key gives its one keysym whatever modifiers are down, the modifier masks we send are
// the ones clients read, and characters the key table lacks get keys of their own, taking
// over the oldest such key once the codes run out.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "keyboard.h"
#include "plat/input.h"

using namespace plat::wayland;

namespace {

struct Compiled {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{
        xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES), xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, xkb_keymap_unref};
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state{nullptr, xkb_state_unref};

    explicit Compiled(const KeyLayout& layout) {
        keymap.reset(xkb_keymap_new_from_string(context.get(), keymapText(layout).c_str(),
                                                XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (keymap) state.reset(xkb_state_new(keymap.get()));
    }
    // The keysym a client reads for an evdev code with these modifiers down.
    std::uint32_t keysym(std::uint32_t code, std::uint32_t mods = 0) {
        xkb_state_update_mask(state.get(), mods, 0, 0, 0, 0, 0);
        return xkb_state_key_get_one_sym(state.get(), code + 8);
    }
};

TEST(WaylandKeymap, EveryKeyOfTheKeyTableGivesItsKeysymWithAnyModifiers) {
    KeyLayout layout = keyTableLayout();
    Compiled c(layout);
    ASSERT_TRUE(c.keymap) << keymapText(layout);
    ASSERT_GT(layout.fixedKeys, 150u);
    ASSERT_LE(layout.keysyms.size(), kLastKeyCode - kFirstKeyCode + 1);
    for (std::size_t i = 0; i < layout.keysyms.size(); ++i) {
        std::uint32_t code = kFirstKeyCode + static_cast<std::uint32_t>(i), sym = layout.keysyms[i];
        EXPECT_EQ(keyCodeOf(layout, sym), code) << "each keysym once";
        EXPECT_EQ(c.keysym(code), sym) << "code " << code;
        EXPECT_EQ(c.keysym(code, kShiftMask | kControlMask | kAltMask), sym) << "code " << code;
    }
    for (std::uint32_t sym : {XKB_KEY_a, XKB_KEY_Up, XKB_KEY_Return, XKB_KEY_F24, XKB_KEY_XF86Launch1,
                              XKB_KEY_XF86LaunchF, XKB_KEY_Shift_R, XKB_KEY_Control_R, XKB_KEY_Alt_R,
                              XKB_KEY_KP_9, XKB_KEY_XF86AudioPlay})
        EXPECT_NE(keyCodeOf(layout, sym), 0u) << std::hex << sym;
    EXPECT_EQ(keyCodeOf(layout, XKB_KEY_asciitilde), 0u) << "characters come only when typed";
}

TEST(WaylandKeymap, TheMasksWeSendAreTheModifiersClientsRead) {
    KeyLayout layout = keyTableLayout();
    Compiled c(layout);
    ASSERT_TRUE(c.keymap);
    struct Case {
        std::uint32_t mask;
        const char* name;
        std::uint32_t keysym;
        bool lock;
    } cases[] = {
        {kShiftMask, XKB_MOD_NAME_SHIFT, XKB_KEY_Shift_R, false},
        {kControlMask, XKB_MOD_NAME_CTRL, XKB_KEY_Control_L, false},
        {kAltMask, XKB_MOD_NAME_ALT, XKB_KEY_Alt_L, false},
        {kSuperMask, XKB_MOD_NAME_LOGO, XKB_KEY_Super_L, false},
        {kLockMask, XKB_MOD_NAME_CAPS, XKB_KEY_Caps_Lock, true},
        {kNumLockMask, XKB_MOD_NAME_NUM, XKB_KEY_Num_Lock, true},
    };
    for (const Case& m : cases) {
        xkb_state_update_mask(c.state.get(), m.mask, 0, 0, 0, 0, 0);
        EXPECT_EQ(xkb_state_mod_name_is_active(c.state.get(), m.name, XKB_STATE_MODS_EFFECTIVE), 1)
            << m.name;
        EXPECT_EQ(m.lock ? lockModifierOf(m.keysym) : heldModifierOf(m.keysym), m.mask) << m.name;
        EXPECT_EQ(m.lock ? heldModifierOf(m.keysym) : lockModifierOf(m.keysym), 0u) << m.name;
        // A client that follows the keys itself sees the modifier key set its modifier.
        xkb_state_update_mask(c.state.get(), 0, 0, 0, 0, 0, 0);
        xkb_state_update_key(c.state.get(), keyCodeOf(layout, m.keysym) + 8, XKB_KEY_DOWN);
        EXPECT_EQ(xkb_state_mod_name_is_active(c.state.get(), m.name, XKB_STATE_MODS_EFFECTIVE), 1)
            << m.name;
    }
    EXPECT_EQ(heldModifierOf(XKB_KEY_a), 0u);
}

TEST(WaylandKeymap, CharactersGetKeysOfTheirOwnAndTheOldestIsTakenOverWhenFull) {
    KeyLayout layout = keyTableLayout();
    bool changed = false;
    std::uint32_t tilde = keyCodeFor(layout, XKB_KEY_asciitilde, {}, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(keyCodeFor(layout, XKB_KEY_asciitilde, {}, changed), tilde);
    EXPECT_FALSE(changed) << "a keysym with a key keeps it";
    EXPECT_EQ(keyCodeFor(layout, 0, {}, changed), 0u);

    // Fill every code, then one more: the oldest added key (the tilde's) is taken over unless
    // it is down, in which case the next oldest is.
    std::uint32_t next = 0x1000400;  // Cyrillic and on: keysyms the key table lacks
    while (layout.keysyms.size() < kLastKeyCode - kFirstKeyCode + 1)
        ASSERT_NE(keyCodeFor(layout, next++, {}, changed), 0u);
    std::uint32_t second = layout.lentOrder[1];
    EXPECT_EQ(keyCodeFor(layout, 0x1002603, {tilde}, changed), second);
    EXPECT_TRUE(changed);
    EXPECT_EQ(keyCodeOf(layout, XKB_KEY_asciitilde), tilde) << "a key that is down keeps its keysym";
    EXPECT_EQ(keyCodeFor(layout, 0x1002604, {}, changed), tilde);
    EXPECT_EQ(keyCodeOf(layout, XKB_KEY_asciitilde), 0u);
    Compiled c(layout);
    ASSERT_TRUE(c.keymap) << "a full keymap still compiles";
    EXPECT_EQ(c.keysym(tilde), 0x1002604u);
    EXPECT_EQ(c.keysym(second), 0x1002603u);
    EXPECT_EQ(keyCodeFor(layout, XKB_KEY_Up, {}, changed), keyCodeOf(keyTableLayout(), XKB_KEY_Up))
        << "the key table's keys are never taken over";

    // Every added key down: nothing to take over.
    EXPECT_EQ(keyCodeFor(layout, 0x1002605, layout.lentOrder, changed), 0u);
    EXPECT_FALSE(changed);
}

TEST(WaylandKeymap, CharactersBecomeTheirKeysyms) {
    struct Case {
        std::uint32_t ch;
        std::uint32_t keysym;
    } cases[] = {
        {'~', XKB_KEY_asciitilde}, {'^', XKB_KEY_asciicircum}, {'A', XKB_KEY_A},
        {0xE9, XKB_KEY_eacute},    {0x20AC, XKB_KEY_EuroSign}, {0x263A, 0x100263A},
        {0x1F600, 0x101F600},      {0x0D, XKB_KEY_Return},     {0x0A, XKB_KEY_Return},
        {0x08, XKB_KEY_BackSpace}, {0x09, XKB_KEY_Tab},        {0x1B, XKB_KEY_Escape},
        {0x7F, XKB_KEY_Delete},    {0x01, 0},                  {0x85, 0},
        {0xD800, 0},               {0x110000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keysymForCharacter(c.ch), c.keysym) << "U+" << std::hex << c.ch;
}

TEST(WaylandKeymap, TheLayoutNamesTheKeysOfADevice) {
    // The system's default layout (no XKB_DEFAULT_* names here): a key passed on by code
    // gives what the user's own keyboard would.
    unsetenv("XKB_DEFAULT_LAYOUT");
    EXPECT_EQ(layoutKeysym(KEY_UP), XKB_KEY_Up);
    EXPECT_EQ(layoutKeysym(KEY_A), XKB_KEY_a);
    EXPECT_EQ(layoutKeysym(KEY_ENTER), XKB_KEY_Return);
    EXPECT_EQ(layoutKeysym(KEY_RESERVED), 0u);
    EXPECT_EQ(layoutKeysym(0x2FF), 0u) << "a code no keyboard has";
    EXPECT_EQ(layoutKeysym(0xFFFFFFFF), 0u);
}

// The opposite way, through the public call in a Wayland session with no X server: a virtual
// key's scan code is its key's evdev code in the same layout.
TEST(WaylandKeymap, AVirtualKeysScanCodeIsItsKeyInTheLayout) {
    unsetenv("XKB_DEFAULT_LAYOUT");
    unsetenv("DISPLAY");
    setenv("KW_SESSION", "wayland", 1);
    struct Case {
        std::uint32_t vk;
        std::uint32_t scan;
    } cases[] = {
        {'A', KEY_A},         {'Z', KEY_Z},          {'1', KEY_1},
        {0x25, KEY_LEFT},     {0x26, KEY_UP},        {0x28, KEY_DOWN},
        {0x0D, KEY_ENTER},    {0x10, KEY_LEFTSHIFT}, {0xBC, KEY_COMMA},
        {0x65, KEY_KP5},      // KP_5 only at the Num Lock level
        {0xCF, 0},            // XF86LaunchF: on no key of the layout
        {0xFF, 0},            // no key at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::mapVirtualKey(c.vk, 0), c.scan) << "vk 0x" << std::hex << c.vk;
    EXPECT_EQ(plat::mapVirtualKey('A', 1), 0u) << "only the vk to scan code mapping";
    EXPECT_EQ(layoutKeyCode(XKB_KEY_NoSymbol), 0u) << "not the first key without a symbol";
}

}  // namespace
