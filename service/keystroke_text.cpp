// "MT" actions: the keystroke text of a name in kwShortcuts.txt is typed into the focused
// window, with Enter, Ctrl and Alt keys and the menu bar's command.
#include <cstdint>

#include "plat/files.h"
#include "plat/input.h"
#include "plat/keys.h"
#include "plat/messages.h"
#include "plat/process.h"
#include "plat/window.h"
#include "service/action_families.h"
#include "service/action_rules.h"
#include "service/service_state.h"
#include "shared/injection.h"
#include "shared/settings.h"

namespace kw {

namespace {

constexpr std::uint32_t kMenuBarCommand = 2204;

// The same two messages sendKey posts without a modifier, always with the character, so that
// the characters whose codes are those of the page and arrow keys are typed as themselves.
void typeCharacter(std::uint32_t ch) {
    std::uint32_t downShift = plat::KeyStateDownFlag;
    std::uint32_t upShift = plat::KeyStateUpFlag;
    plat::postKeybdMessage(plat::kFocusWindow, ch, plat::KeyStateDownFlag, 1, &downShift, &ch);
    plat::postKeybdMessage(plat::kFocusWindow, ch, plat::KeyStateUpFlag, 1, &upShift, &ch);
}

void perform(const KeystrokeStep& step) {
    if (step.sleepBeforeMs > 0) plat::sleep(step.sleepBeforeMs);
    switch (step.kind) {
    case KeystrokeStep::key:
        sendKey(step.code, step.modifier);
        break;
    case KeystrokeStep::character:
        typeCharacter(step.code);
        break;
    case KeystrokeStep::menuCommand:
        plat::sendMessage(serviceState.menuBarWindow, plat::WM_COMMAND, kMenuBarCommand, 0);
        break;
    }
    if (step.sleepAfterMs > 0) plat::sleep(step.sleepAfterMs);
}

}  // namespace

void playKeystrokeText(std::string_view name) {
    plat::Mapping file = plat::mapFileReadOnly(dataFilePath(u"kwShortcuts.txt"));
    if (!plat::isValid(file)) return;
    std::optional<std::string_view> text =
        findKeystrokeText(std::span<const std::uint8_t>(file.data, file.size), name);
    if (text) {
        for (const KeystrokeStep& step : keystrokeSteps(*text)) perform(step);
    }
    plat::unmapFile(file);
}

}  // namespace kw
