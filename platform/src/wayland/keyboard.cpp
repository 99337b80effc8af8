/*
 * Turns keysyms into key events on a Wayland virtual keyboard, using a keymap generated here as
 * text. startKeyboard builds the layout from the key table, test-compiles its text and hands it to
 * sendKeymap; sendKeysym may then be called until an error clears usable. sendKeysym looks up or
 * adds a key through keyCodeFor, uploads a new keymap if the layout changed, sends the key and
 * then any modifier change. VirtualKeyboard carries the shared state: the layout, the codes held
 * down and the modifier masks. A separate group of lookups reads the user's own layout and does
 * not touch that keyboard.
 */
#include "keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>

#include "backend.h"
#include "keytable.h"
#include "virtual-keyboard-unstable-v1-client.h"

namespace plat::wayland {

namespace {

// 247 - 1 + 1 = 247 keys; the layout never grows past this, so the highest XKB code is 247 + 8 =
// 255, the maximum that keymapText declares.
constexpr std::size_t kKeyCount = kLastKeyCode - kFirstKeyCode + 1;

struct ModifierKey {
    std::uint32_t keysym;
    std::uint32_t mask;
    bool lock;  // toggles instead of holding
    const char* mapName;
};

// mask and mapName must mean the same real modifier: the mask goes into the modifiers request, the
// name into the keymap text. XKB numbers them Shift 0, Lock 1, Control 2, Mod1 3, Mod2 4, Mod4 6,
// so Alt pairs 1 << 3 with Mod1.
constexpr ModifierKey kModifierKeys[] = {
    {XKB_KEY_Shift_L, kShiftMask, false, "Shift"},      {XKB_KEY_Shift_R, kShiftMask, false, "Shift"},
    {XKB_KEY_Control_L, kControlMask, false, "Control"}, {XKB_KEY_Control_R, kControlMask, false, "Control"},
    {XKB_KEY_Alt_L, kAltMask, false, "Mod1"},           {XKB_KEY_Alt_R, kAltMask, false, "Mod1"},
    {XKB_KEY_Super_L, kSuperMask, false, "Mod4"},       {XKB_KEY_Super_R, kSuperMask, false, "Mod4"},
    {XKB_KEY_Caps_Lock, kLockMask, true, "Lock"},       {XKB_KEY_Num_Lock, kNumLockMask, true, "Mod2"},
};

const ModifierKey* modifierKey(std::uint32_t keysym) {
    for (const ModifierKey& m : kModifierKeys)
        if (m.keysym == keysym) return &m;
    return nullptr;
}

// Keysym 0, which marks a key without a symbol, also comes out as NoSymbol, so the keymap text
// stays well formed.
std::string keysymName(std::uint32_t keysym) {
    char name[64];
    int n = xkb_keysym_get_name(keysym, name, sizeof name);
    return n > 0 ? std::string(name) : std::string("NoSymbol");
}

// Index 0 is evdev code 1 and XKB code 9, giving <K9>; the last index, 246, gives <K255>. The
// keycodes, symbols and modifier_map sections of keymapText must all use this same name.
std::string keyName(std::size_t index) {
    return "<K" + std::to_string(kFirstKeyCode + index + 8) + ">";
}

// A trial run in our own process, because a compositor that rejects a keymap drops the connection.
// The text includes no other files, so the context needs neither the system's include paths nor
// the environment.
bool compiles(const std::string& text) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                        XKB_CONTEXT_NO_ENVIRONMENT_NAMES)),
        xkb_context_unref);
    if (!context) return false;
    xkb_keymap* keymap = xkb_keymap_new_from_string(context.get(), text.c_str(),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return false;
    xkb_keymap_unref(keymap);
    return true;
}

// Latched modifiers and the layout group go out as 0: this keymap has a single group, and nothing
// here latches.
bool sendModifiers(Connection& conn, VirtualKeyboard& kb) {
    zwp_virtual_keyboard_v1_modifiers(kb.keyboard, kb.depressed, 0, kb.locked, 0);
    return flushSession(conn);
}

// Returns false so that callers can record the reason and fail in one statement. sendKeysym then
// refuses every key until a sendKeymap succeeds again.
bool unusable(VirtualKeyboard& kb, std::string why) {
    kb.usable = false;
    kb.error = std::move(why);
    return false;
}

}  // namespace

KeyLayout keyTableLayout() {
    KeyLayout layout;
    auto add = [&](std::uint32_t keysym) {
        // Skips virtual keys without a keysym and those already present. The modifier keys are
        // added first, so they take codes 1 to 10 whatever the key table holds.
        if (keysym && keyCodeOf(layout, keysym) == 0 && layout.keysyms.size() < kKeyCount)
            layout.keysyms.push_back(keysym);
    };
    for (const ModifierKey& m : kModifierKeys) add(m.keysym);
    for (std::uint32_t vk = 0; vk < 256; ++vk) {
        add(static_cast<std::uint32_t>(plat::keysymForVk(vk)));
        add(static_cast<std::uint32_t>(plat::altKeysymForVk(vk)));
    }
    layout.fixedKeys = layout.keysyms.size();
    return layout;
}

std::uint32_t keyCodeOf(const KeyLayout& layout, std::uint32_t keysym) {
    auto it = std::find(layout.keysyms.begin(), layout.keysyms.end(), keysym);
    if (it == layout.keysyms.end()) return 0;
    return kFirstKeyCode + static_cast<std::uint32_t>(it - layout.keysyms.begin());
}

// Reuse goes by the time a key was assigned, not last used. With all 247 codes taken, lentOrder
// {200, 201, 202} and 200 down, the new keysym gets 201 and the order becomes {200, 202, 201}.
// Table keys are not in lentOrder, so they are never replaced. After changed comes back true, the
// compositor must get the new keymap before the code is sent.
std::uint32_t keyCodeFor(KeyLayout& layout, std::uint32_t keysym,
                         const std::vector<std::uint32_t>& down, bool& changed) {
    changed = false;
    if (keysym == 0) return 0;
    if (std::uint32_t code = keyCodeOf(layout, keysym)) return code;
    std::uint32_t code = 0;
    if (layout.keysyms.size() < kKeyCount) {
        layout.keysyms.push_back(keysym);
        code = kFirstKeyCode + static_cast<std::uint32_t>(layout.keysyms.size() - 1);
    } else {
        // A key that is down keeps its keysym: its release must give the same one.
        auto free = std::find_if(layout.lentOrder.begin(), layout.lentOrder.end(), [&](std::uint32_t c) {
            return std::find(down.begin(), down.end(), c) == down.end();
        });
        if (free == layout.lentOrder.end()) return 0;
        code = *free;
        layout.lentOrder.erase(free);
        layout.keysyms[code - kFirstKeyCode] = keysym;
    }
    layout.lentOrder.push_back(code);
    changed = true;
    return code;
}

// For Shift_L at index 0 the text holds "<K9> = 9;", "key <K9> { [ Shift_L ] };" and "modifier_map
// Shift { <K9> };". Keys have one level and no modifiers in their type, so a held Shift cannot
// change what another key gives.
std::string keymapText(const KeyLayout& layout) {
    std::string text = "xkb_keymap {\nxkb_keycodes \"keywarden\" {\n\tminimum = 8;\n\tmaximum = 255;\n";
    for (std::size_t i = 0; i < layout.keysyms.size(); ++i)
        text += "\t" + keyName(i) + " = " + std::to_string(kFirstKeyCode + i + 8) + ";\n";
    text +=
        "};\nxkb_types \"keywarden\" {\n\ttype \"ONE_LEVEL\" {\n\t\tmodifiers = none;\n"
        "\t\tlevel_name[Level1] = \"Any\";\n\t};\n};\n"
        "xkb_compatibility \"keywarden\" {\n";
    // Compositors that follow the keys' state themselves see the modifier keys act.
    for (const ModifierKey& m : kModifierKeys)
        text += "\tinterpret " + keysymName(m.keysym) + " { action = " +
                (m.lock ? "LockMods" : "SetMods") + "(modifiers=" + m.mapName + "); };\n";
    text += "};\nxkb_symbols \"keywarden\" {\n";
    for (std::size_t i = 0; i < layout.keysyms.size(); ++i)
        text += "\tkey " + keyName(i) + " { [ " + keysymName(layout.keysyms[i]) + " ] };\n";
    for (std::size_t i = 0; i < layout.keysyms.size(); ++i)
        if (const ModifierKey* m = modifierKey(layout.keysyms[i]))
            text += "\tmodifier_map " + std::string(m->mapName) + " { " + keyName(i) + " };\n";
    text += "};\n};\n";
    return text;
}

std::uint32_t keysymForCharacter(std::uint32_t ch) {
    // Both line ends become the Return key; left to the conversion below, a line feed would become
    // the separate Linefeed keysym.
    if (ch == 0x0A || ch == 0x0D) return XKB_KEY_Return;
    bool control = ch < 0x20 && ch != 0x08 && ch != 0x09 && ch != 0x1B;
    if (control || (ch >= 0x80 && ch < 0xA0) || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF)
        return 0;
    return xkb_utf32_to_keysym(ch);
}

std::uint32_t heldModifierOf(std::uint32_t keysym) {
    const ModifierKey* m = modifierKey(keysym);
    return m && !m->lock ? m->mask : 0;
}

std::uint32_t lockModifierOf(std::uint32_t keysym) {
    const ModifierKey* m = modifierKey(keysym);
    return m && m->lock ? m->mask : 0;
}

namespace {

// The user's layout, compiled once: a compositor keeps its keyboards' layout for the session
// too. Null when no keymap compiles.
xkb_keymap* userKeymap() {
    static xkb_keymap* const keymap = [] {
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!context) return static_cast<xkb_keymap*>(nullptr);
        xkb_keymap* k = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
        // The keymap holds its own reference to the context, so dropping ours here leaves it
        // valid.
        xkb_context_unref(context);
        return k;
    }();
    return keymap;
}

}  // namespace

std::uint32_t layoutKeysym(std::uint32_t evdevCode) {
    xkb_keymap* keymap = userKeymap();
    // The bound keeps the + 8 to an XKB code from wrapping round to a low, valid key.
    if (!keymap || evdevCode > 0xFFFF) return 0;
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(keymap, evdevCode + 8, 0, 0, &syms);
    return n > 0 ? syms[0] : 0;
}

// Searches the first layout level by level, all keys at each. On a US layout 'A' is found on no
// key at level 0, then at level 1 on XKB key 38, so the result is 30 with *level = 1. level is
// left untouched when nothing matches.
std::uint32_t keymapKeyCode(xkb_keymap* keymap, std::uint32_t keysym, std::uint32_t* level) {
    if (!keymap || keysym == XKB_KEY_NoSymbol) return 0;
    // Starting at 8 or above keeps key - 8 from going below zero.
    xkb_keycode_t first = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), 8);
    xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    // Unshifted levels first: 'a' is the A key's, not a key's that gives it with AltGr.
    for (xkb_level_index_t l = 0;; ++l) {
        bool keyWithLevel = false;
        for (xkb_keycode_t key = first; key <= last; ++key) {
            if (l >= xkb_keymap_num_levels_for_key(keymap, key, 0)) continue;
            keyWithLevel = true;
            const xkb_keysym_t* syms = nullptr;
            int n = std::max(xkb_keymap_key_get_syms_by_level(keymap, key, 0, l, &syms), 0);
            if (std::find(syms, syms + n, keysym) == syms + n) continue;
            if (level) *level = l;
            return key - 8;
        }
        // No key reaches this level, so none reaches a higher one; this is what ends the outer
        // loop.
        if (!keyWithLevel) return 0;
    }
}

std::uint32_t layoutKeyCode(std::uint32_t keysym) {
    return keymapKeyCode(userKeymap(), keysym, nullptr);
}

std::uint32_t mapVirtualKey(std::uint32_t code, std::uint32_t mapType) {
    // Map type 0 asks for a virtual key's scan code; other conversions give 0.
    if (mapType != 0) return 0;
    std::uint32_t key = layoutKeyCode(static_cast<std::uint32_t>(keysymForVk(code)));
    // A scan code is one byte: a key beyond that has none.
    return key <= 0xFF ? key : 0;
}

bool sendKeymap(Connection& conn, VirtualKeyboard& kb, const std::string& text, int timeoutMs) {
    if (!kb.keyboard || !isConnected(conn)) return unusable(kb, "not connected to a compositor");
    int fd = memfd_create("keywarden-keymap", MFD_CLOEXEC);
    if (fd < 0) return unusable(kb, "no memory for the keymap");
    // The text goes with its NUL, as compositors send keymaps to their clients.
    std::size_t size = text.size() + 1;
    bool written = ::write(fd, text.c_str(), size) == static_cast<ssize_t>(size);
    if (written) zwp_virtual_keyboard_v1_keymap(kb.keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                                static_cast<std::uint32_t>(size));
    ::close(fd);  // the request carries its own copy of the descriptor
    if (!written) return unusable(kb, "no memory for the keymap");
    // A compositor that cannot use the keymap ends the connection rather than answering.
    if (!syncSession(conn, timeoutMs))
        return unusable(kb, "the compositor refused the keyboard's keymap (" + conn.error + ")");
    kb.usable = true;
    kb.error.clear();
    // A new keymap may reset the compositor's idea of the modifiers.
    return sendModifiers(conn, kb);
}

bool startKeyboard(Connection& conn, VirtualKeyboard& kb, int timeoutMs) {
    // Starting over clears the old layout, held keys, masks and error, so a restart begins with
    // nothing pressed.
    stopKeyboard(conn, kb);
    if (!isConnected(conn)) return unusable(kb, "not connected to a compositor");
    if (!conn.keyboardManager)
        conn.keyboardManager = reinterpret_cast<zwp_virtual_keyboard_manager_v1*>(
            bindGlobal(conn, zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!conn.keyboardManager || !conn.seat)
        return unusable(kb, "the compositor offers no virtual keyboard "
                            "(zwp_virtual_keyboard_manager_v1)");
    kb.layout = keyTableLayout();
    std::string text = keymapText(kb.layout);
    if (!compiles(text)) return unusable(kb, "the keyboard's keymap does not compile");
    kb.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(conn.keyboardManager,
                                                                          conn.seat);
    return sendKeymap(conn, kb, text, timeoutMs);
}

void stopKeyboard(Connection& conn, VirtualKeyboard& kb) {
    // The proxy belongs to the display, so without one there is nothing left to send the destroy
    // request through.
    if (kb.keyboard && conn.display) {
        zwp_virtual_keyboard_v1_destroy(kb.keyboard);
        flushSession(conn);
    }
    kb = VirtualKeyboard{};
}

bool sendKeysym(Connection& conn, VirtualKeyboard& kb, std::uint32_t keysym, bool down) {
    if (!kb.usable || !kb.keyboard) return false;
    if (!isConnected(conn)) return unusable(kb, "the connection to the compositor was lost");
    bool changed = false;
    std::uint32_t code = keyCodeFor(kb.layout, keysym, kb.down, changed);
    if (!code) return false;
    if (changed) {
        std::string text = keymapText(kb.layout);
        if (!compiles(text)) {
            // The keysym stays in the layout but never reaches the compositor: take it out.
            kb.layout.keysyms[code - kFirstKeyCode] = 0;
            return false;
        }
        if (!sendKeymap(conn, kb, text, 5000)) return false;
    }
    // A repeated press is sent again but listed once, so a single release removes the code. The
    // list must be updated before the modifier check below, which reads it.
    auto held = std::find(kb.down.begin(), kb.down.end(), code);
    if (down && held == kb.down.end()) kb.down.push_back(code);
    if (!down && held != kb.down.end()) kb.down.erase(held);
    zwp_virtual_keyboard_v1_key(kb.keyboard, eventTimeMs(), code,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // Held and locked masks use different bits, so comparing their union catches a change in
    // either.
    std::uint32_t before = kb.depressed | kb.locked;
    if (std::uint32_t mask = heldModifierOf(keysym)) {
        // Left and right keys of one modifier: it stays down while either is.
        bool other = std::any_of(kb.down.begin(), kb.down.end(), [&](std::uint32_t c) {
            return heldModifierOf(kb.layout.keysyms[c - kFirstKeyCode]) == mask;
        });
        kb.depressed = other ? kb.depressed | mask : kb.depressed & ~mask;
    } else if (std::uint32_t lock = lockModifierOf(keysym); lock && down) {
        // Toggles on the press alone: a first Caps Lock press turns locked from 0 to 2, its
        // release changes nothing, and the next press returns it to 0.
        kb.locked ^= lock;
    }
    if ((kb.depressed | kb.locked) != before) return sendModifiers(conn, kb);
    return flushSession(conn);
}

}  // namespace plat::wayland
