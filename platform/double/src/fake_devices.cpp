// The test double's display and sound: orientation and display power as plain values the test
// sets and reads, the wave-out volume likewise; every change is recorded.
#include "fake_state.h"
#include "plat/display.h"
#include "plat/sound.h"

namespace plat {

using fake::detail::record;
using fake::detail::state;

// Stands in for the display and sound hardware with fields of the shared state. Orientation and
// display power each have a support flag that is checked before the value is touched, so an
// unsupported call fails and leaves both the state and the caller's variable unchanged. The volume
// calls have no such flag and succeed.
bool queryDisplayOrientation(std::uint32_t& orientation) {
    record("queryDisplayOrientation", {});
    if (!state().rotationSupported) return false;
    orientation = state().orientation;
    return true;
}

bool setDisplayOrientation(std::uint32_t orientation) {
    record("setDisplayOrientation", {orientation});
    if (!state().rotationSupported) return false;
    state().orientation = orientation;
    return true;
}

// False in a fresh state, so display power calls fail there.
bool displayPowerSupported() { return state().displayPowerSupported; }

bool getDisplayPowerOn(bool& on) {
    if (!state().displayPowerSupported) return false;
    on = state().displayOn;
    return true;
}

bool setDisplayPowerOn(bool on) {
    record("setDisplayPowerOn", {on});
    // Checked after recording, so a refused request still shows in the log.
    if (!state().displayPowerSupported) return false;
    state().displayOn = on;
    return true;
}

bool waveOutGetVolume(std::uint32_t& volume) {
    record("waveOutGetVolume", {});
    volume = state().volume;
    return true;
}

bool waveOutSetVolume(std::uint32_t volume) {
    record("waveOutSetVolume", {volume});
    state().volume = volume;
    return true;
}

std::uint32_t waveOutGetNumDevs() { return 1; }

void audioUpdateFromRegistry() { record("audioUpdateFromRegistry", {}); }

bool playSound(std::u16string_view path) {
    // A recorded call holds integers only, so the path is represented by its length.
    record("playSound", {static_cast<std::int64_t>(path.size())});
    return true;
}

}  // namespace plat
