// Building the profile table from the identities of the profile files in the data folder.
#include "shared/profile_table.h"

#include <algorithm>
#include <new>

#include "plat/files.h"
#include "plat/paths.h"
#include "plat/text.h"
#include "shared/log.h"
#include "shared/settings.h"

namespace kw {

// Collects the identities stored in the ".cfg" files into one in-memory table, and converts an
// identity between its 8-bit stored form and its parts. getAllConfig empties the table, lists the
// folder and hands each accepted file to readEntry, which maps it, lets parseAppIdentity cut out
// the parts and widens them into an entry. formatAppIdentity works the other way and produces the
// layout that parseAppIdentity takes apart. dataDir must be set before a rebuild, because both the
// listing and the file paths start from it.
ProfileTable profileTable;

namespace {

// One unit less than a path buffer, the room a terminating zero would take. Parts are cut to this
// length both when read and when written.
constexpr std::size_t kMaxText = plat::kMaxPath - 1;

std::u16string widen(std::string_view ansi) {
    std::u16string text = plat::toUtf16(ansi);
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

std::u16string_view narrowPart(std::u16string_view text) {
    return text.substr(0, std::min(text.size(), kMaxText));
}

// Reads one file's identity through a read-only mapping; false when the file has none.
bool readEntry(const plat::FolderEntry& listed, ProfileEntry& entry) {
    plat::Mapping mapping = plat::mapFileReadOnly(dataFilePath(listed.name));
    if (!plat::isValid(mapping)) return false;
    auto identity = parseAppIdentity(std::span(mapping.data, mapping.size));
    // The parts are strings of their own by now, so they outlive the mapping.
    plat::unmapFile(mapping);
    if (!identity) return false;
    entry.className = widen(identity->className);
    entry.modulePath = widen(identity->modulePath);
    entry.windowTitle = widen(identity->windowTitle);
    // Takes off ".cfg". The caller has already run isProfileFileName, so there are at least four
    // characters and the subtraction cannot wrap.
    entry.name = listed.name.substr(0, listed.name.size() - 4);
    return true;
}

}  // namespace

std::optional<AppIdentity> parseAppIdentity(std::span<const std::uint8_t> file) {
    auto first = std::find(file.begin(), file.end(), static_cast<std::uint8_t>(kSeparator));
    if (first == file.end()) return std::nullopt;
    // The separator and the byte after it (the second separator) are skipped.
    std::size_t from = static_cast<std::size_t>(first - file.begin()) + 2;
    // A separator in the last byte puts from one past the end: at index 9 of a 10-byte file, from
    // is 11 and becomes 10, the largest offset subspan accepts.
    if (from > file.size()) from = file.size();
    auto rest = file.subspan(from);
    auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    std::string_view text(reinterpret_cast<const char*>(rest.data()),
                          static_cast<std::size_t>(end - rest.begin()));

    auto classEnd = text.find(kSeparator);
    if (classEnd == std::string_view::npos) return std::nullopt;
    AppIdentity identity;
    identity.className = text.substr(0, classEnd);
    std::string_view afterClass = text.substr(classEnd + 1);
    auto pathEnd = afterClass.find(kSeparator);
    // "Frame§Notes" gives class "Frame", no path and title "Notes"; "Frame§\a.exe§Notes" fills all
    // three. Any further separator stays in the title.
    if (pathEnd == std::string_view::npos) {
        identity.windowTitle = afterClass;
    } else {
        identity.modulePath = afterClass.substr(0, pathEnd);
        identity.windowTitle = afterClass.substr(pathEnd + 1);
    }
    return identity;
}

std::string formatAppIdentity(std::u16string_view className, std::u16string_view modulePath,
                              std::u16string_view windowTitle) {
    // Two separators lead, since parseAppIdentity skips the first one it finds and the byte after
    // it.
    std::string identity(2, kSeparator);
    identity += plat::toAnsi(narrowPart(className));
    identity += kSeparator;
    identity += plat::toAnsi(narrowPart(modulePath));
    identity += kSeparator;
    identity += plat::toAnsi(narrowPart(windowTitle));
    return identity;
}

bool isProfileFileName(std::u16string_view name) {
    if (name.size() < 4 || !plat::equalsNoCase(name.substr(name.size() - 4), u".cfg"))
        return false;
    return name.find(u"default") == std::u16string_view::npos;
}

int getAllConfig() {
    // Emptied first, so a folder that cannot be listed leaves no entries from an earlier run.
    releaseProfileTable();
    try {
        std::vector<plat::FolderEntry> listing;
        if (!plat::listFolder(dataDir + u"\\keyWarden", listing)) return 0;
        std::size_t count = std::count_if(listing.begin(), listing.end(), [](const auto& e) {
            return !e.isFolder && isProfileFileName(e.name);
        });
        if (count == 0) return 0;
        // An upper bound, as files without an identity add no entry.
        profileTable.entries.reserve(count);
        for (const plat::FolderEntry& listed : listing) {
            if (listed.isFolder || !isProfileFileName(listed.name)) continue;
            ProfileEntry entry;
            if (readEntry(listed, entry)) profileTable.entries.push_back(std::move(entry));
        }
    } catch (...) {
        writeLog("** Exception: getAllConfig **");
    }
    return static_cast<int>(profileTable.entries.size());
}

void releaseProfileTable() {
    // Clearing alone keeps the capacity; the next call asks for that memory back too.
    profileTable.entries.clear();
    profileTable.entries.shrink_to_fit();
}

}  // namespace kw
