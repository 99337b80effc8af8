// The test double's input: injected keys and pointer events are recorded; the key state comes
// from the test's script of key intervals on the virtual clock; hot keys are recorded.
#include "fake_state.h"
#include "plat/hotkey.h"
#include "plat/input.h"

namespace plat {

using fake::detail::record;
using fake::detail::state;

void keybdEvent(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uint32_t extra) {
    record("keybdEvent", {vk, scan, flags, extra});
}

std::uint32_t mapVirtualKey(std::uint32_t code, std::uint32_t mapType) {
    if (mapType != 0) return 0;
    auto it = state().scanCodes.find(code);
    return it == state().scanCodes.end() ? 0 : it->second;
}

// Recorded as window, vk, flags, count, then each shift state and character of the count.
bool postKeybdMessage(Window window, std::uint32_t vk, std::uint32_t keyStateFlags,
                      std::uint32_t count, const std::uint32_t* shiftStates,
                      const std::uint32_t* characters) {
    std::vector<std::int64_t> args{window, vk, keyStateFlags, count};
    for (std::uint32_t i = 0; i < count && shiftStates && characters; ++i) {
        args.push_back(shiftStates[i]);
        args.push_back(characters[i]);
    }
    record("postKeybdMessage", std::move(args));
    return true;
}

void mouseEvent(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                std::uint32_t extra) {
    record("mouseEvent", {flags, dx, dy, data, extra});
}

// Recorded with the virtual time of the reading, so a test sees when each sample was taken.
std::int16_t getAsyncKeyState(std::uint32_t vk) {
    std::uint32_t t = state().nowMs;
    record("getAsyncKeyState", {vk, t});
    for (const auto& k : state().keyScript)
        if (k.vk == vk && t >= k.fromMs && t < k.toMs) return static_cast<std::int16_t>(0x8000);
    return 0;
}

bool registerHotKey(Window window, std::uint32_t id, std::uint32_t modifiers, std::uint32_t vk) {
    record("registerHotKey", {window, id, modifiers, vk});
    return true;
}

bool unregisterHotKey(Window window, std::uint32_t id) {
    record("unregisterHotKey", {window, id});
    return true;
}

bool unregisterFunc1(std::uint32_t modifiers, std::uint32_t vk) {
    record("unregisterFunc1", {modifiers, vk});
    return true;
}

}  // namespace plat
