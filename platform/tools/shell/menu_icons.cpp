/*
 * Finds each shortcut's picture by a chain of lookups: the shortcut's path leads to a mirror
 * record, the record's id to a desktop entry file, the entry's icon name to an image file, which
 * is read and scaled. loadMenuIcons runs the chain and gets the names from iconNamesOf, which uses
 * entryFileOfId. The vectors stay parallel to items, so a lookup that fails leaves its slot empty
 * and never shifts the others.
 */
#include "menu_icons.h"

#include <map>

#include "desktop_apps.h"
#include "desktop_entry.h"
#include "host_file.h"
#include "icon_lookup.h"
#include "mirror_plan.h"
#include "plat/paths.h"
#include "plat/process.h"
#include "plat/text.h"

namespace kwshell {
namespace {

// rest as a file of folder, each '-' in it possibly a sub-folder's end.
std::string findBelow(const std::string& folder, const std::string& rest, int depth) {
    if (plat::isHostFile(folder + "/" + rest)) return folder + "/" + rest;
    // The deepest level still tests for the file itself but opens no further sub-folders, which
    // bounds the recursion.
    if (depth >= 8) return {};
    // For "a-b-c.desktop" this tries "b-c.desktop" in a, then "c.desktop" in a-b; a sub-folder
    // that leads nowhere falls through to the next dash.
    for (std::size_t dash = rest.find('-'); dash != std::string::npos; dash = rest.find('-', dash + 1)) {
        std::string sub = folder + "/" + rest.substr(0, dash);
        // A dash at the very start would name an empty sub-folder, which is the same folder again.
        if (dash > 0 && plat::isHostFolder(sub))
            if (std::string found = findBelow(sub, rest.substr(dash + 1), depth + 1); !found.empty()) return found;
    }
    return {};
}

}  // namespace

std::string entryFileOfId(const std::vector<std::string>& appFolders, const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos || id.front() == '.') return {};
    // The order of appFolders is the precedence: the first folder holding the id wins.
    for (const std::string& folder : appFolders)
        if (std::string found = findBelow(folder, id, 0); !found.empty()) return found;
    return {};
}

std::vector<std::string> iconNamesOf(const std::vector<MenuItem>& items) {
    std::vector<std::string> names(items.size());
    // The closing backslash keeps a sibling such as "Programs2" from matching and leaves the rest
    // of the path relative to Programs.
    std::u16string programs = plat::getSpecialFolderPath(plat::CSIDL_STARTMENU) + u"\\Programs\\";
    auto manifestPath = plat::hostPath(u"\\Windows\\startmenu-mirror.txt");
    std::optional<std::string> manifest;
    if (manifestPath) manifest = plat::readHostFile(*manifestPath, 64 << 20);
    if (!manifest) return names;
    std::vector<devhost::MirrorRecord> records = devhost::parseManifest(*manifest);
    std::vector<std::string> folders = plat::applicationFolders();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::u16string& path = items[i].path;
        if (path.size() <= programs.size() ||
            !plat::equalsNoCase(std::u16string_view(path).substr(0, programs.size()), programs))
            continue;
        std::u16string_view file = std::u16string_view(path).substr(programs.size());
        for (const devhost::MirrorRecord& record : records) {
            if (!plat::equalsNoCase(record.fileName, file)) continue;
            std::string entryFile = entryFileOfId(folders, record.id);
            auto text = entryFile.empty() ? std::nullopt : plat::readHostFile(entryFile, plat::kMaxEntryBytes);
            plat::ParsedEntry parsed = text ? plat::parseDesktopEntry(*text, "") : plat::ParsedEntry{};
            if (parsed.entry) names[i] = parsed.entry->icon;
            // The first record with this file name decides, even when its entry is gone or names
            // no icon.
            break;
        }
    }
    return names;
}

std::vector<Picture> loadMenuIcons(const std::vector<MenuItem>& items, const std::string& theme, int side) {
    std::vector<std::string> names = iconNamesOf(items);
    std::vector<Picture> icons(items.size());
    IconLookup lookup;
    bool prepared = false;
    std::map<std::string, Picture> byFile;  // entries sharing an icon read it once
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (names[i].empty()) continue;
        // Prepared at the first item that has an icon name, so a menu without one skips this work.
        if (!prepared) lookup = prepareIconLookup(iconBaseFolders(), theme);
        prepared = true;
        std::string file = findIcon(lookup, names[i], side);
        if (file.empty()) continue;
        auto known = byFile.find(file);
        if (known == byFile.end()) {
            std::optional<Picture> picture = loadPicture(file);
            // A file that gives no picture is remembered as an empty one, so it is not tried again
            // for the next item.
            known = byFile.emplace(file, picture ? scaleToFit(*picture, side) : Picture{}).first;
        }
        icons[i] = known->second;
    }
    return icons;
}

}  // namespace kwshell
