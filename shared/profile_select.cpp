// Profile selection by program path, and profile creation: the identity of a new application
// profile is learned by starting the application from its shortcut and looking at the window
// that comes to the front.
#include "shared/profile_select.h"

#include "plat/desktop.h"
#include "plat/files.h"
#include "plat/messages.h"
#include "plat/process.h"
#include "plat/text.h"
#include "plat/window.h"
#include "shared/profile.h"
#include "shared/profile_table.h"

namespace kw {

namespace {

constexpr std::uint32_t kForegroundPollMs = 50;
constexpr int kForegroundPolls = 101;  // about 5 seconds

bool profileFileExists(const std::u16string& fileName) {
    plat::File file = plat::createFile(profilePath(fileName), plat::Access::read,
                                       plat::Share::none, plat::Disposition::openExisting);
    if (!plat::isValid(file)) return false;
    plat::closeFile(file);
    return true;
}

// No foreground at all is a moment between two windows (a window manager passing the focus
// on), not the started program's answer: the wait goes on through it.
plat::Window waitForNewForeground(plat::Window noted) {
    plat::Window now = plat::getForegroundWindow();
    for (int i = 0; i < kForegroundPolls && (now == noted || now == plat::kNoWindow); ++i) {
        plat::sleep(kForegroundPollMs);
        now = plat::getForegroundWindow();
    }
    return now;
}

}  // namespace

std::optional<std::u16string> findProfileByModule(std::optional<std::u16string_view> name,
                                                  std::optional<std::u16string_view> path) {
    if (name) {
        std::u16string fileName(*name);
        toFileName(fileName);
        return fileName;
    }
    // An entry without a program path (an identity without its third separator) belongs to no
    // program, so an unknown (empty) path matches nothing either.
    if (path && !path->empty()) {
        for (const ProfileEntry& entry : profileTable.entries)
            if (plat::equalsNoCase(entry.modulePath, *path)) return entry.name;
    }
    return std::nullopt;
}

void findFile(std::u16string_view folder, std::u16string_view fileName, std::u16string& result) {
    std::vector<plat::FolderEntry> entries;
    if (!plat::listFolder(folder, entries)) return;
    for (const plat::FolderEntry& entry : entries) {
        std::u16string path(folder);
        path += u'\\';
        path += entry.name;
        if (entry.isFolder) {
            // A link to a folder is never followed: one pointing back up (a Start Menu with a
            // link to itself) would keep the service's only thread searching for ever.
            if (!entry.isLink) findFile(path, fileName, result);
        } else if (plat::equalsNoCase(entry.name, fileName)) {
            result = path;
            return;
        }
    }
}

ShortcutOutcome openShortcut(std::u16string_view name) {
    std::u16string shortcut(name);
    shortcut += u".lnk";
    std::u16string found;
    findFile(plat::getSpecialFolderPath(plat::CSIDL_STARTMENU), shortcut, found);
    if (!found.empty()) {
        plat::shellExecute(found, u"");
        return ShortcutOutcome::started;
    }
    if (shortcut.find(u"Today Screen") != std::u16string::npos ||
        shortcut.find(u"Heute") != std::u16string::npos) {
        plat::Window desktop = plat::findWindow(u"DesktopExplorerWindow", u"Desktop");
        if (desktop != plat::kNoWindow) {
            plat::setForegroundWindow(desktop);
            return ShortcutOutcome::todayShown;
        }
    }
    return ShortcutOutcome::notFound;
}

bool ensureProfile(std::u16string name, bool create, std::u16string_view current,
                   ProfileLearning* learned) {
    ProfileLearning ignored;
    ProfileLearning& outcomeOf = learned != nullptr ? *learned : ignored;
    outcomeOf = ProfileLearning::none;
    std::u16string fileName = name;
    toFileName(fileName);
    if (profileFileExists(fileName)) return true;
    if (!create) return false;
    if (appProfile.storedLength != kNewProfileLength) return plat::equalsNoCase(current, name);

    try {
        profileTable.entries.reserve(profileTable.entries.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    plat::Window noted = plat::getForegroundWindow();
    ShortcutOutcome outcome = openShortcut(name);
    plat::Window target = plat::kNoWindow;
    if (outcome == ShortcutOutcome::started) {
        target = waitForNewForeground(noted);
    } else if (outcome == ShortcutOutcome::todayShown) {
        target = plat::findWindow(u"DesktopExplorerWindow", u"Desktop");
    }
    // Nothing of the application came up: the foreground is still the caller's own window,
    // whose identity would be wrong. Refuse rather than record it.
    if (target == plat::kNoWindow || target == noted) {
        plat::setForegroundWindow(noted);
        outcomeOf = outcome == ShortcutOutcome::notFound ? ProfileLearning::noShortcut
                                                         : ProfileLearning::noWindow;
        return false;
    }

    ProfileEntry entry;
    entry.modulePath = plat::getModuleFileName(plat::getWindowThreadProcessId(target));
    entry.className = plat::getClassName(target);
    entry.windowTitle = plat::getWindowText(target);
    entry.name = fileName;
    std::string identity = formatAppIdentity(entry.className, entry.modulePath, entry.windowTitle);
    if (appProfile.storedLength + 1 + identity.size() <= kMaxStoredLength) {
        std::size_t at = appProfile.storedLength;
        appProfile.bytes[at] = 0;
        std::copy(identity.begin(), identity.end(), appProfile.bytes.begin() + at + 1);
        appProfile.storedLength = at + 1 + identity.size();
    }

    if (outcome == ShortcutOutcome::started)
        plat::sendMessage(target, plat::WM_CLOSE, 0, 0);
    plat::setForegroundWindow(noted);
    plat::setFocus(noted);
    profileTable.entries.push_back(std::move(entry));
    outcomeOf = ProfileLearning::created;
    return true;
}

}  // namespace kw
