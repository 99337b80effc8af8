// Synthetic input: one key with or without a modifier, a stylus tap, and the temporary sound
// volume around the settings program's confirmation sound.
#pragma once
#include <cstdint>

namespace kw {

// modifier 0x10 (Shift), 0x11 (Ctrl) or 0x12 (Alt) goes through keybd_event; any other value
// is ignored and the key goes to the focused window as a down and a release message.
void sendKey(std::uint32_t code, std::uint32_t modifier);
// x, y on the 0..65535 absolute pointer scale.
void sendTap(std::int32_t x, std::int32_t y);

// Saves the current wave-out volume (or the shell's saved one while the shell is muted) and
// sets a new one; returns the saved volume.
std::uint32_t setSoundVolume(std::uint32_t volume);
// Restores what setSoundVolume saved (nothing when nothing was saved); returns it.
std::uint32_t restoreSoundVolume();

}  // namespace kw
