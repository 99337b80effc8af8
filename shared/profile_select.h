// Choosing the application profile of a program, and creating the identity of a new profile by
// starting the application once from its Start Menu shortcut.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kw {

// With a name: the name as a file name, without consulting the table. Otherwise the name of
// the first table entry whose modulePath equals the path without regard to case. None when
// nothing matches or neither is given.
std::optional<std::u16string> findProfileByModule(std::optional<std::u16string_view> name,
                                                  std::optional<std::u16string_view> path);

// True when the profile's file exists. Otherwise, with create: when appProfile holds another,
// loaded profile, whether current names the same profile; when it holds a new one, the
// application is started from its shortcut and its program path, class and title become the
// profile's identity and a new table entry. False when the application cannot be brought up.
// learned, when given, says what a creation did, so that the settings program can tell the user.
enum class ProfileLearning {
    none,        // nothing was to be learned: the profile exists, or none was to be made
    created,     // a new profile's identity was learned
    badName,     // the name cannot be a profile's file name
    noShortcut,  // no Start Menu entry of that name starts the application
    noWindow,    // it was started, but no window of it came to the front in time
};
bool ensureProfile(std::u16string name, bool create, std::u16string_view current,
                   ProfileLearning* learned = nullptr);

// Searches folder and its sub-folders for fileName (any case); result holds the last match in
// listing order, a file directly in a folder winning over its later sub-folders.
void findFile(std::u16string_view folder, std::u16string_view fileName, std::u16string& result);

enum class ShortcutOutcome { started, todayShown, notFound };
// Starts the Start Menu shortcut "<name>.lnk", or brings the Today screen forward for
// "Today Screen" / "Heute".
ShortcutOutcome openShortcut(std::u16string_view name);

}  // namespace kw
