// Sound: wave-out volume (left channel in the low 16 bits, right in the high 16 bits) and
// asynchronous playing of .wav files.
#pragma once
#include <cstdint>
#include <string_view>

namespace plat {

bool waveOutGetVolume(std::uint32_t& volume);
bool waveOutSetVolume(std::uint32_t volume);
std::uint32_t waveOutGetNumDevs();
// Re-reads HKCU\ControlPanel\Volume "Volume" into the wave-out volume.
void audioUpdateFromRegistry();
// Plays without waiting; silent where no sound device exists. False when the file is missing.
bool playSound(std::u16string_view path);

}  // namespace plat
