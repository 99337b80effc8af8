// Internal: keys through the compositor's virtual keyboard (zwp_virtual_keyboard_v1) with a
// keymap of our own. Every key of that keymap carries one keysym and nothing else, so a key
// gives the same keysym whatever the user's layout and whatever modifiers are down; the
// modifiers travel in the modifiers request. The keymap holds every keysym the key table can
// send; a character it lacks gets a key of its own and the compositor a new keymap.
//
// The keymap part is pure (KeyLayout, keymapText); the rest sends it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "connection.h"

struct zwp_virtual_keyboard_v1;
struct xkb_keymap;

namespace plat::wayland {

// Key codes are evdev codes (the XKB code less 8), 1 … 247: clients that follow X's limit of
// 255 XKB codes see every key.
inline constexpr std::uint32_t kFirstKeyCode = 1;
inline constexpr std::uint32_t kLastKeyCode = 247;

struct KeyLayout {
    // keysyms[i] is the keysym of code kFirstKeyCode + i.
    std::vector<std::uint32_t> keysyms;
    // Keys from here on were added for characters; when no code is left, the one added
    // longest ago that is not down is given to the next character.
    std::size_t fixedKeys = 0;
    std::vector<std::uint32_t> lentOrder;  // codes of the added keys, oldest first
};

// The layout of every keysym the key table sends (each once), the modifier keys among them.
KeyLayout keyTableLayout();
// The code of the key that carries keysym; 0 when none does.
std::uint32_t keyCodeOf(const KeyLayout& layout, std::uint32_t keysym);
// The code of keysym's key, adding one (or taking over the oldest added key not in down) when
// it has none; 0 when every added key is down. changed says whether the layout changed.
std::uint32_t keyCodeFor(KeyLayout& layout, std::uint32_t keysym,
                         const std::vector<std::uint32_t>& down, bool& changed);
// The layout as XKB keymap text (XKB_KEYMAP_FORMAT_TEXT_V1).
std::string keymapText(const KeyLayout& layout);
// The keysym a character is typed with; 0 for characters that cannot be typed (control
// characters other than backspace, tab, line ends, escape and delete; surrogates; beyond
// U+10FFFF).
std::uint32_t keysymForCharacter(std::uint32_t ch);

// The keysym the user's layout gives an evdev key without modifiers: the keymap compiled from
// the XKB_DEFAULT_* names (the system's default where unset), as a compositor compiles its
// keyboards' by default; 0 when the key has none or no keymap compiles.
std::uint32_t layoutKeysym(std::uint32_t evdevCode);
// The other way: the evdev code of the first key of that layout that gives keysym, at its
// unshifted level before the others; 0 when no key does.
std::uint32_t layoutKeyCode(std::uint32_t keysym);
// The same in any keymap (a compositor's own), with the level (of the first layout) that
// gives it; 0 when no key does or keymap is null.
std::uint32_t keymapKeyCode(xkb_keymap* keymap, std::uint32_t keysym, std::uint32_t* level);

// The modifier mask bits of our keymap, as the modifiers request carries them.
inline constexpr std::uint32_t kShiftMask = 1u << 0;
inline constexpr std::uint32_t kLockMask = 1u << 1;
inline constexpr std::uint32_t kControlMask = 1u << 2;
inline constexpr std::uint32_t kAltMask = 1u << 3;     // Mod1
inline constexpr std::uint32_t kNumLockMask = 1u << 4; // Mod2
inline constexpr std::uint32_t kSuperMask = 1u << 6;   // Mod4
// The modifier a keysym's key holds down (Shift, Control, Alt, Super) or toggles (Caps
// Lock, Num Lock); 0 for other keys.
std::uint32_t heldModifierOf(std::uint32_t keysym);
std::uint32_t lockModifierOf(std::uint32_t keysym);

struct VirtualKeyboard {
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    KeyLayout layout;
    std::vector<std::uint32_t> down;  // codes pressed and not yet released
    std::uint32_t depressed = 0, locked = 0;
    bool usable = false;  // the compositor took our keymap
    std::string error;    // why it is not usable
};

// Makes the virtual keyboard on conn's seat and gives the compositor the key table's keymap,
// waiting (at most timeoutMs) for it to be taken. A compositor that refuses the keymap ends
// the connection: use a connection of the keyboard's own. false with the reason in error.
bool startKeyboard(Connection& conn, VirtualKeyboard& kb, int timeoutMs = 5000);
void stopKeyboard(Connection& conn, VirtualKeyboard& kb);
// Presses or releases keysym's key (adding it to the keymap first when missing). A modifier
// key also changes the modifiers the compositor reports. false when the keyboard is not
// usable, the keymap was refused or the connection is lost.
bool sendKeysym(Connection& conn, VirtualKeyboard& kb, std::uint32_t keysym, bool down);
// Sends text as the keymap's XKB text (exposed for the refusal path: a compositor that cannot
// compile it ends the connection). Waits for the answer; false when refused.
bool sendKeymap(Connection& conn, VirtualKeyboard& kb, const std::string& text, int timeoutMs);

}  // namespace plat::wayland
