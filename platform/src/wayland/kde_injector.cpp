// The injector of KWin (KDE Plasma): its fake input, org_kde_kwin_fake_input, which KWin
// offers only to programs whose installed desktop entry names it in
// X-KDE-Wayland-Interfaces. Keys travel as key codes of the compositor's own keymap, so a
// keysym is sent as the key (and the Shift or AltGr it needs) that gives it in that keymap,
// read from the seat's keyboard: keys stay what they are whatever the user's layout. A
// character the layout lacks cannot be typed (fake input takes no keymap of ours). Taps are
// absolute pointer motion in the compositor's coordinates and the left button.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>

#include "compositor.h"
#include "fake-input-client.h"
#include "injector.h"

namespace plat::wayland {

namespace {

// Keys came with version 4, absolute motion with 3.
constexpr std::uint32_t kKeysVersion = 4;
constexpr std::uint32_t kPointerVersion = 3;
constexpr int kTimeoutMs = 5000;

using FakeInput = org_kde_kwin_fake_input;

FakeInput* fake(wl_proxy* proxy) { return reinterpret_cast<FakeInput*>(proxy); }

// KWin takes fake input only from a client that said who it is and why.
wl_proxy* bindFakeInput(Connection& conn, std::uint32_t needed, std::string& why) {
    std::uint32_t version = 0;
    auto* input = reinterpret_cast<FakeInput*>(
        bindGlobal(conn, org_kde_kwin_fake_input_interface, kKeysVersion, nullptr, &version));
    if (!input) {
        why = "the compositor offers no fake input (org_kde_kwin_fake_input)";
        return nullptr;
    }
    if (version < needed) {
        org_kde_kwin_fake_input_destroy(input);
        why = "the compositor's fake input is too old (version " + std::to_string(version) + ")";
        return nullptr;
    }
    org_kde_kwin_fake_input_authenticate(input, "keyWarden",
                                         "hardware buttons give keys, text and taps");
    return reinterpret_cast<wl_proxy*>(input);
}

// ---- the compositor's keymap, from the seat's keyboard ---------------------------------------

void keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    auto& inj = *static_cast<Injection*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
            // The text ends with a NUL within size; strnlen keeps a bad one inside the map.
            std::string keymapText(static_cast<const char*>(text),
                                   strnlen(static_cast<const char*>(text), size));
            xkb_keymap* compiled =
                context ? xkb_keymap_new_from_string(context, keymapText.c_str(),
                                                     XKB_KEYMAP_FORMAT_TEXT_V1,
                                                     XKB_KEYMAP_COMPILE_NO_FLAGS)
                        : nullptr;
            if (context) xkb_context_unref(context);
            munmap(text, size);
            if (compiled) {
                if (inj.seatKeymap) xkb_keymap_unref(inj.seatKeymap);
                inj.seatKeymap = compiled;
            }
        }
    }
    close(fd);
}
void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void keyEvent(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
               std::uint32_t) {}
void repeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener keyboardListener = {keymap, enter, leave, keyEvent, modifiers,
                                               repeatInfo};

// ---- keys ----------------------------------------------------------------------------------

void sendCode(Injection& inj, std::uint32_t code, bool down) {
    org_kde_kwin_fake_input_keyboard_key(fake(inj.fakeKeys), code,
                                         down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                              : WL_KEYBOARD_KEY_STATE_RELEASED);
    auto held = std::find(inj.fakeDown.begin(), inj.fakeDown.end(), code);
    if (down && held == inj.fakeDown.end()) inj.fakeDown.push_back(code);
    if (!down && held != inj.fakeDown.end()) inj.fakeDown.erase(held);
}

bool isDown(const Injection& inj, std::uint32_t code) {
    return std::find(inj.fakeDown.begin(), inj.fakeDown.end(), code) != inj.fakeDown.end();
}

// The keys that make a level of key: Shift and the third-level shift of the keymap, as the
// first combination of them that xkbcommon says gives that level.
std::vector<std::uint32_t> levelKeys(xkb_keymap* km, std::uint32_t key, std::uint32_t level) {
    xkb_mod_mask_t masks[8];
    std::size_t n = xkb_keymap_key_get_mods_for_level(km, key + 8, 0, level, masks, 8);
    xkb_mod_index_t shift = xkb_keymap_mod_get_index(km, XKB_MOD_NAME_SHIFT);
    xkb_mod_index_t third = xkb_keymap_mod_get_index(km, "Mod5");
    for (std::size_t i = 0; i < n; ++i) {
        xkb_mod_mask_t mask = masks[i], rest = mask;
        std::vector<std::uint32_t> keys;
        if (shift != XKB_MOD_INVALID && (mask & (1u << shift))) {
            keys.push_back(keymapKeyCode(km, XKB_KEY_Shift_L, nullptr));
            rest &= ~(1u << shift);
        }
        if (third != XKB_MOD_INVALID && (mask & (1u << third))) {
            keys.push_back(keymapKeyCode(km, XKB_KEY_ISO_Level3_Shift, nullptr));
            rest &= ~(1u << third);
        }
        if (rest == 0 && std::find(keys.begin(), keys.end(), 0u) == keys.end()) return keys;
    }
    return {0};  // no way to that level
}

bool startKeys(Injection& inj) {
    inj.fakeKeys = bindFakeInput(inj.keys, kKeysVersion, inj.keysError);
    if (!inj.fakeKeys) return false;
    if (!inj.keys.seat) {
        inj.keysError = "the compositor offers no seat";
        return false;
    }
    wl_keyboard* keyboard = wl_seat_get_keyboard(inj.keys.seat);
    inj.seatKeyboard = reinterpret_cast<wl_proxy*>(keyboard);
    wl_keyboard_add_listener(keyboard, &keyboardListener, &inj);
    if (!dispatchUntil(inj.keys, kTimeoutMs, [&inj] { return inj.seatKeymap != nullptr; })) {
        inj.keysError = "the compositor told no keymap (" + inj.keys.error + ")";
        return false;
    }
    return true;
}

void stopKeys(Injection& inj) {
    if (inj.keys.display) {
        // Nothing stays held once we go.
        for (std::uint32_t code : std::vector<std::uint32_t>(inj.fakeDown)) sendCode(inj, code, false);
        if (inj.seatKeyboard) wl_keyboard_release(reinterpret_cast<wl_keyboard*>(inj.seatKeyboard));
        if (inj.fakeKeys) org_kde_kwin_fake_input_destroy(fake(inj.fakeKeys));
        flushSession(inj.keys);
    }
    inj.fakeKeys = inj.seatKeyboard = nullptr;
    inj.fakeDown.clear();
    if (inj.seatKeymap) xkb_keymap_unref(inj.seatKeymap);
    inj.seatKeymap = nullptr;
}

bool key(Injection& inj, std::uint32_t keysym, bool down) {
    dispatchSession(inj.keys, 0);  // a keymap the user changed meanwhile
    std::uint32_t level = 0;
    std::uint32_t code = keymapKeyCode(inj.seatKeymap, keysym, &level);
    if (!code) return false;
    if (!down) {
        sendCode(inj, code, false);
        return flushSession(inj.keys);
    }
    // The level's modifier keys go down around the key where they are not held already.
    std::vector<std::uint32_t> around;
    for (std::uint32_t k : levelKeys(inj.seatKeymap, code, level)) {
        if (!k) return false;
        if (!isDown(inj, k)) around.push_back(k);
    }
    for (std::uint32_t k : around) sendCode(inj, k, true);
    sendCode(inj, code, true);
    for (auto k = around.rbegin(); k != around.rend(); ++k) sendCode(inj, *k, false);
    return flushSession(inj.keys);
}

bool passKey(Injection& inj, std::uint32_t code, bool down) {
    sendCode(inj, code, down);
    return flushSession(inj.keys);
}

std::uint32_t heldModifiers(const Injection& inj) {
    std::uint32_t mask = 0;
    for (std::uint32_t code : inj.fakeDown) {
        if (!inj.seatKeymap) break;
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(inj.seatKeymap, code + 8, 0, 0, &syms) > 0)
            mask |= heldModifierOf(syms[0]);
    }
    return mask;
}

// ---- taps ----------------------------------------------------------------------------------

bool startPointer(Injection& inj) {
    inj.fakePointer = bindFakeInput(inj.pointer, kPointerVersion, inj.tapsError);
    return inj.fakePointer && flushSession(inj.pointer);
}

bool button(Injection& inj, bool down) {
    org_kde_kwin_fake_input_button(fake(inj.fakePointer), BTN_LEFT,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED
                                        : WL_POINTER_BUTTON_STATE_RELEASED);
    return flushSession(inj.pointer);
}

bool pointerTo(Injection& inj, PointerAction action, int x, int y, int width, int height) {
    if (!inj.fakePointer || width <= 0 || height <= 0 || x < 0 || y < 0 || x >= width ||
        y >= height)
        return false;
    org_kde_kwin_fake_input_pointer_motion_absolute(fake(inj.fakePointer), wl_fixed_from_int(x),
                                                    wl_fixed_from_int(y));
    if (action == PointerAction::move) return flushSession(inj.pointer);
    return button(inj, action == PointerAction::press);
}

bool pointerBy(Injection& inj, int dx, int dy) {
    org_kde_kwin_fake_input_pointer_motion(fake(inj.fakePointer), wl_fixed_from_int(dx),
                                           wl_fixed_from_int(dy));
    return flushSession(inj.pointer);
}

}  // namespace

extern const Injector kKdeInjector = {
    "KWin's fake input",
    "org_kde_kwin_fake_input",
    "org_kde_kwin_fake_input",
    "kde_output_device_v2",
    kKdeGrantRemedy,
    startKeys,
    stopKeys,
    key,
    passKey,
    heldModifiers,
    startPointer,
    pointerTo,
    pointerBy,
    button,
};

}  // namespace plat::wayland
