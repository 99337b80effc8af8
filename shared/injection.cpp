/*
 * Feeds synthetic keys and stylus taps into the platform's input and swaps the wave-out volume for
 * a while. Keys take one of two routes, depending on whether a modifier has to be held around
 * them. The two volume functions share savedVolume and shellMuted, so setSoundVolume has to run
 * before restoreSoundVolume. Both finish with the silent key release.
 */
#include "shared/injection.h"

#include "plat/input.h"
#include "plat/keys.h"
#include "plat/registry.h"
#include "plat/sound.h"

namespace kw {

namespace {

// 1 marks "nothing saved yet"; a real volume of exactly 1 is taken for that too.
constexpr std::uint32_t kNothingSaved = 1;
std::uint32_t savedVolume = kNothingSaved;
bool shellMuted = false;

constexpr std::u16string_view kShellOverrides = u"ControlPanel\\Notifications\\ShellOverrides";
constexpr std::uint32_t kShellModeSilent = 2;

std::uint8_t scanCode(std::uint32_t code) {
    return static_cast<std::uint8_t>(plat::mapVirtualKey(code, 0));
}

void keyEvent(std::uint32_t code, std::uint32_t flags) {
    plat::keybdEvent(static_cast<std::uint8_t>(code), scanCode(code), flags, 0);
}

// A silent release of F11: lets the shell notice the volume change without a click.
void silentRelease() {
    plat::keybdEvent(static_cast<std::uint8_t>(plat::VK_F11), 0,
                     plat::KEYEVENTF_KEYUP | plat::KEYEVENTF_SILENT, 0);
}

}  // namespace

void sendKey(std::uint32_t code, std::uint32_t modifier) {
    // The modifier goes down first and up last, so the key's own press and release both fall while
    // it is held.
    if (modifier == plat::VK_SHIFT || modifier == plat::VK_CONTROL || modifier == plat::VK_MENU) {
        keyEvent(modifier, 0);
        keyEvent(code, 0);
        keyEvent(code, plat::KEYEVENTF_KEYUP);
        keyEvent(modifier, plat::KEYEVENTF_KEYUP);
        return;
    }
    // Page, End, Home and the arrows carry no character on their way down.
    bool noCharacter = code >= 0x21 && code <= 0x28;
    // Code 0x25 (Left) posts its down message with count 0 and character 0; code 0x41 posts count
    // 1 and character 0x41. The up message passes count 1 in both cases.
    std::uint32_t ch = noCharacter ? 0 : code;
    std::uint32_t downShift = plat::KeyStateDownFlag;
    std::uint32_t upShift = plat::KeyStateUpFlag;
    plat::postKeybdMessage(plat::kFocusWindow, code, plat::KeyStateDownFlag, noCharacter ? 0 : 1,
                           &downShift, &ch);
    plat::postKeybdMessage(plat::kFocusWindow, code, plat::KeyStateUpFlag, 1, &upShift, &ch);
}

void sendTap(std::int32_t x, std::int32_t y) {
    // Ends a press that may still be down, so that the press below starts a new tap at x, y.
    plat::mouseEvent(plat::MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    plat::mouseEvent(plat::MOUSEEVENTF_ABSOLUTE | plat::MOUSEEVENTF_MOVE, x, y, 0, 0);
    plat::mouseEvent(plat::MOUSEEVENTF_ABSOLUTE | plat::MOUSEEVENTF_LEFTDOWN, x, y, 0, 0);
    plat::mouseEvent(plat::MOUSEEVENTF_ABSOLUTE | plat::MOUSEEVENTF_LEFTUP, x, y, 0, 0);
}

std::uint32_t setSoundVolume(std::uint32_t volume) {
    // Cleared on each call, so that the restore follows the state found here and not that of an
    // earlier call.
    shellMuted = false;
    plat::RegKey key;
    if (plat::regCreateKey(plat::RegRoot::currentUser, kShellOverrides, key)) {
        std::uint32_t mode = 0;
        if (plat::regGetDword(key, u"Mode", mode) && mode == kShellModeSilent) {
            shellMuted = true;
            plat::regGetDword(key, u"SavedVolume", savedVolume);
        }
        plat::regCloseKey(key);
    }
    // Under the shell's mute the device's own level is not the one to come back to, so it is read
    // only otherwise.
    if (!shellMuted) plat::waveOutGetVolume(savedVolume);
    plat::waveOutSetVolume(volume);
    silentRelease();
    return savedVolume;
}

std::uint32_t restoreSoundVolume() {
    if (savedVolume != kNothingSaved) {
        plat::waveOutSetVolume(savedVolume);
        if (shellMuted) {
            // The shell keeps the device silent and remembers the volume to come back to.
            plat::waveOutSetVolume(0);
            plat::RegKey key;
            // Both values are written and the key closed before audioUpdateFromRegistry makes the
            // system read them again.
            if (plat::regCreateKey(plat::RegRoot::currentUser, kShellOverrides, key)) {
                plat::regSetDword(key, u"Mode", kShellModeSilent);
                plat::regSetDword(key, u"SavedVolume", savedVolume);
                plat::regCloseKey(key);
            }
            plat::audioUpdateFromRegistry();
        }
    }
    silentRelease();
    return savedVolume;
}

}  // namespace kw
