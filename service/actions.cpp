// performAction: finds the assignment of a button and kind (the application profile, then the
// default profile unless the application profile forbids it) and hands it to its family.
#include "service/actions.h"

#include <string_view>

#include "service/action_families.h"
#include "service/service_state.h"
#include "shared/hotkeys.h"
#include "shared/log.h"
#include "shared/profile.h"
#include "shared/settings.h"

namespace kw {

namespace {

// Only buttons 1 to 10 have fields; F6 and F7 are looked up as down and up by their caller.
constexpr std::size_t kEntriesWithFields = 10;

// The entry (1-based) of a key, 0 when none. An entry of 0 is a switched-off button.
std::size_t entryOf(std::uint32_t key) {
    if (key == 0) return 0;
    for (std::size_t e = 1; e <= buttonKeyTable.length; ++e)
        if (buttonKeyTable.entry(e) == key) return e;
    return 0;
}

std::string_view assignmentOf(std::size_t entry, ActionKind kind) {
    if (entry > kEntriesWithFields) return {};
    int field = profileField(static_cast<int>(entry), kind);
    std::string_view text = getProfileField(appProfile, field);
    if (text.empty() && !serviceState.noDefaults) text = getProfileField(defaultProfile, field);
    return text;
}

void performCode(char first, char second) {
    switch (first) {
    case 'A':
    case 'S':
    case 'M':
        performSystemAction(first, second);
        break;
    case 'V':
        stepVolume(second != '2');
        break;
    case 'N':
        createOutlookItem(second);
        break;
    case 'R':
        if (second == '1') toggleVoiceRecording();
        break;
    default:
        break;  // "00" and unknown codes: assigned, nothing to do
    }
}

void performString(std::string_view action) {
    if (action.size() == 2) {
        performCode(action[0], action[1]);
    } else if (action.starts_with("MC")) {
        playNamedMacro(action.substr(2));
    } else if (action.starts_with("MT")) {
        playKeystrokeText(action.substr(2));
    } else {
        openDocumentOrShortcut(action);
    }
}

}  // namespace

std::int32_t performAction(std::uint32_t key, ActionKind kind) {
    try {
        std::size_t entry = entryOf(key);
        if (entry == 0) return 0;
        // A copy: an action may reload the profiles the view points into.
        std::string action(assignmentOf(entry, kind));
        if (logging) writeLogf("action: %s", action.c_str());
        if (action.empty()) return -1;
        performString(action);
    } catch (...) {
        writeLog("** Exception: performAction **");
    }
    return 0;
}

}  // namespace kw
