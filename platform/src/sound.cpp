// Sound: the wave-out volume is a value the platform keeps in the registry (HKLM\Platform
// "WaveOutVolume"), so the volume pair and AudioUpdateFromRegistry behave the same on every
// machine; .wav files play through aplay or paplay in the background, and silently nowhere
// when the machine has no sound device or player.
#include "plat/sound.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "plat/paths.h"
#include "plat/registry.h"
#include "spawn.h"

namespace plat {
namespace {

constexpr std::uint32_t kFullVolume = 0xFFFFFFFFu;

bool isRegularFile(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool waveOutGetVolume(std::uint32_t& volume) {
    std::uint32_t stored = kFullVolume;
    RegKey key;
    if (regOpenKey(RegRoot::localMachine, u"Platform", key)) regGetDword(key, u"WaveOutVolume", stored);
    volume = stored;
    return true;
}

bool waveOutSetVolume(std::uint32_t volume) {
    RegKey key;
    return regCreateKey(RegRoot::localMachine, u"Platform", key) &&
           regSetDword(key, u"WaveOutVolume", volume);
}

std::uint32_t waveOutGetNumDevs() {
    DIR* dir = opendir("/dev/snd");
    if (!dir) return 0;
    std::uint32_t playback = 0;
    while (dirent* e = readdir(dir)) {
        // ALSA names playback devices pcmC<card>D<device>p.
        std::size_t len = std::strlen(e->d_name);
        if (std::strncmp(e->d_name, "pcmC", 4) == 0 && len > 4 && e->d_name[len - 1] == 'p') ++playback;
    }
    closedir(dir);
    return playback ? playback : 1;
}

void audioUpdateFromRegistry() {
    RegKey key;
    std::uint32_t volume = 0;
    if (regOpenKey(RegRoot::currentUser, u"ControlPanel\\Volume", key) &&
        regGetDword(key, u"Volume", volume))
        waveOutSetVolume(volume);
}

bool playSound(std::u16string_view path) {
    auto host = hostPath(path);
    if (!host || !isRegularFile(*host)) return false;
    if (waveOutGetNumDevs() == 0) return true;  // nothing to play on: silent
    for (const char* player : {"aplay", "paplay"}) {
        std::string program = detail::findOnPath(player);
        if (program.empty()) continue;
        std::vector<std::string> argv{program};
        if (std::strcmp(player, "aplay") == 0) argv.push_back("-q");
        argv.push_back(*host);
        return detail::spawnDetached(program, argv, false) != 0;
    }
    return true;  // no player installed: silent, as without a device
}

}  // namespace plat
