// The injector of wlroots compositors: keys through the virtual keyboard with a keymap of our
// own (keyboard.h), taps through the virtual pointer (pointer.h).
#include "injector.h"

namespace plat::wayland {

namespace {

bool startKeys(Injection& inj) {
    if (startKeyboard(inj.keys, inj.keyboard)) return true;
    inj.keysError = inj.keyboard.error;
    return false;
}

void stopKeys(Injection& inj) { stopKeyboard(inj.keys, inj.keyboard); }

bool key(Injection& inj, std::uint32_t keysym, bool down) {
    if (sendKeysym(inj.keys, inj.keyboard, keysym, down)) return true;
    // keysError changes only when the keyboard itself has become unusable. A key that fails on a
    // keyboard still usable returns false and leaves the earlier keysError in place.
    if (!inj.keyboard.usable) inj.keysError = inj.keyboard.error;
    return false;
}

std::uint32_t heldModifiers(const Injection& inj) { return inj.keyboard.depressed; }

bool startPointer(Injection& inj) { return preparePointer(inj.pointer); }

bool pointerTo(Injection& inj, PointerAction action, int x, int y, int width, int height) {
    return sendPointer(inj.pointer, action, x, y, width, height);
}

bool pointerBy(Injection& inj, int dx, int dy) { return movePointerBy(inj.pointer, dx, dy); }

bool button(Injection& inj, bool down) { return sendPointerButton(inj.pointer, down); }

}  // namespace

// The entries are positional, so they must follow the order of Injector's members; nullptr stands
// for an operation this injector does not supply. Without extern the const object would be local
// to this file and other files could not link to it.
extern const Injector kWlrInjector = {
    "the virtual keyboard and pointer",
    "zwp_virtual_keyboard_manager_v1",
    "zwlr_virtual_pointer_manager_v1",
    nullptr,
    nullptr,
    startKeys,
    stopKeys,
    key,
    nullptr,
    heldModifiers,
    startPointer,
    pointerTo,
    pointerBy,
    button,
    nullptr,
};

}  // namespace plat::wayland
