/*
 * Turns the environment and the themes' index.theme files into an ordered search list, then finds
 * an icon's file by name and size along it. The base folders come first, from iconBaseFolders;
 * prepareIconLookup takes them and a theme name and reads the themes into an IconLookup; findIcon
 * then searches that object theme by theme and last the base folders. Index files are read only
 * during preparation, whereas folder listings are read at a folder's first search and kept in the
 * IconLookup. Files added to a fully listed folder afterwards are therefore not found until a new
 * IconLookup is prepared.
 */
#include "icon_lookup.h"

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "host_file.h"
#include "list_text.h"

namespace kwshell {
namespace {

constexpr std::size_t kMaxIndexBytes = 1 << 20;
constexpr std::size_t kMaxThemes = 16;
constexpr int kMaxSize = 4096;

// A whole number in 0..kMaxSize, else -1.
int sizeValue(const std::string& text) {
    // The length limit keeps atoi within int: at most 99999 reaches it. So "48" gives 48, while
    // "4097", "-1" and "" give -1.
    if (text.empty() || text.size() > 5) return -1;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
    int v = std::atoi(text.c_str());
    return v <= kMaxSize ? v : -1;
}

// A theme's sub-folder: relative, without "..", "." or empty steps.
bool isSafeFolder(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    // The loop runs while a equals the size too, so that a trailing slash counts as an empty step:
    // for "a/" the second round starts at 2, the end, and returns false.
    for (std::size_t a = 0; a <= path.size();) {
        std::size_t b = path.find('/', a);
        if (b == std::string_view::npos) b = path.size();
        std::string_view step = path.substr(a, b - a);
        if (step.empty() || step == "." || step == "..") return false;
        a = b + 1;
    }
    return true;
}

// index.theme's groups: name -> key -> value.
using Groups = std::map<std::string, std::map<std::string, std::string>>;

// Keys before the first group header are dropped. A repeated header continues its earlier group,
// and because emplace doesn't overwrite, the first value of a repeated key stays.
Groups parseIndex(std::string_view text) {
    Groups groups;
    // Points into groups; adding to a std::map leaves its elements in place, so the pointer stays
    // valid.
    std::map<std::string, std::string>* group = nullptr;
    for (std::size_t a = 0; a < text.size();) {
        std::size_t b = text.find('\n', a);
        if (b == std::string_view::npos) b = text.size();
        std::string_view line = plat::trimmedText(text.substr(a, b - a));
        a = b + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            group = &groups[std::string(line.substr(1, line.size() - 2))];
            continue;
        }
        std::size_t eq = line.find('=');
        if (group && eq != std::string_view::npos)
            group->emplace(std::string(plat::trimmedText(line.substr(0, eq))),
                           std::string(plat::trimmedText(line.substr(eq + 1))));
    }
    return groups;
}

std::string value(const std::map<std::string, std::string>& keys, const char* key) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
}

// The folder's description; false for one that no icon can be taken from at scale 1.
bool describeFolder(const std::map<std::string, std::string>& keys, IconFolder& folder) {
    std::string scale = value(keys, "Scale");
    // A missing Scale counts as 1.
    if (!scale.empty() && scale != "1") return false;
    folder.size = sizeValue(value(keys, "Size"));
    if (folder.size <= 0) return false;
    std::string kind = value(keys, "Type");
    // A missing or unknown Type is treated as threshold.
    folder.kind = kind == "Fixed"      ? IconFolder::Kind::fixed
                  : kind == "Scalable" ? IconFolder::Kind::scalable
                                       : IconFolder::Kind::threshold;
    // A bound that is missing or unreadable falls back to the folder's own size, which is why size
    // has to be set first.
    auto orSize = [&](const char* key) {
        int v = sizeValue(value(keys, key));
        return v < 0 ? folder.size : v;
    };
    folder.minSize = orSize("MinSize");
    folder.maxSize = orSize("MaxSize");
    int threshold = sizeValue(value(keys, "Threshold"));
    // With Size=24 and no Threshold, the folder matches 22 to 26.
    folder.threshold = threshold < 0 ? 2 : threshold;
    return true;
}

// The theme's index.theme from the first base folder that has one; its folders as they exist
// in every base folder; parents: what it inherits.
bool readTheme(const std::vector<std::string>& bases, const std::string& name,
               std::vector<IconFolder>& folders, std::vector<std::string>& parents) {
    // The name becomes one step of a path and may come from another theme's Inherits, so a slash
    // is refused as well.
    if (!isSafeFolder(name) || name.find('/') != std::string::npos) return false;
    std::optional<std::string> text;
    for (const std::string& base : bases)
        if ((text = plat::readHostFile(base + "/" + name + "/index.theme", kMaxIndexBytes))) break;
    if (!text) return false;
    Groups groups = parseIndex(*text);
    auto theme = groups.find("Icon Theme");
    if (theme == groups.end()) return false;
    parents = plat::splitTrimmed(value(theme->second, "Inherits"), ',');
    // The order of Directories, and within it that of the bases, is kept in folders; lookInTheme
    // relies on it to choose between equally good folders.
    for (const std::string& sub : plat::splitTrimmed(value(theme->second, "Directories"), ',')) {
        auto keys = groups.find(sub);
        IconFolder folder;
        if (!isSafeFolder(sub) || keys == groups.end() || !describeFolder(keys->second, folder)) continue;
        for (const std::string& base : bases) {
            folder.path = base + "/" + name + "/" + sub;
            if (plat::isHostFolder(folder.path)) folders.push_back(folder);
        }
    }
    return true;
}

bool matchesSize(const IconFolder& f, int size) {
    switch (f.kind) {
        case IconFolder::Kind::fixed: return f.size == size;
        case IconFolder::Kind::scalable: return f.minSize <= size && size <= f.maxSize;
        case IconFolder::Kind::threshold: return f.size - f.threshold <= size && size <= f.size + f.threshold;
    }
    return false;
}

// Distance from size to the range the folder serves, 0 inside it. Asked for 32, a fixed 48 gives
// 16 and a threshold folder of 24 with 2 gives 32 - 26 = 6.
int sizeDistance(const IconFolder& f, int size) {
    int low = f.minSize, high = f.maxSize;
    if (f.kind == IconFolder::Kind::fixed) low = high = f.size;
    if (f.kind == IconFolder::Kind::threshold) low = f.size - f.threshold, high = f.size + f.threshold;
    return size < low ? low - size : size > high ? size - high : 0;
}

// The kinds of file the popup draws, in the order a folder is searched.
constexpr std::string_view kExtensions[] = {".png", ".xpm"};

constexpr std::size_t kMaxListing = 100000;

// Reads a folder at most once per IconLookup. The returned reference survives later insertions,
// since an unordered_map doesn't move its elements when it grows.
const FolderListing& listingOf(IconLookup& lookup, const std::string& folder) {
    auto known = lookup.listings.find(folder);
    if (known != lookup.listings.end()) return known->second;
    FolderListing& listing = lookup.listings[folder];
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        listing.complete = true;  // nothing there
        return listing;
    }
    listing.complete = true;
    while (dirent* entry = ::readdir(dir)) {
        // Tested before inserting, so the listing is marked incomplete only when a further entry
        // exists beyond the limit.
        if (listing.names.size() == kMaxListing) {
            listing.complete = false;
            break;
        }
        // Links and entries of unknown type are kept as well; fileIn checks the path itself before
        // returning it.
        if (entry->d_type != DT_DIR) listing.names.insert(entry->d_name);
    }
    ::closedir(dir);
    return listing;
}

// The folder's file of the icon, "" for none.
std::string fileIn(IconLookup& lookup, const std::string& folder, const std::string& icon) {
    const FolderListing& listing = listingOf(lookup, folder);
    for (std::string_view ext : kExtensions) {
        std::string name = icon + std::string(ext);
        // Only a complete listing proves that a name is absent; otherwise the file itself has to
        // be checked.
        if (listing.complete && !listing.names.count(name)) continue;
        if (std::string path = folder + "/" + name; plat::isHostFile(path)) return path;
    }
    return {};
}

// The theme's file of the icon: in a folder of the size, else in the nearest.
std::string lookInTheme(IconLookup& lookup, const std::vector<IconFolder>& folders, const std::string& icon,
                        int size) {
    for (const IconFolder& f : folders)
        if (matchesSize(f, size))
            if (std::string found = fileIn(lookup, f.path, icon); !found.empty()) return found;
    std::string nearest;
    int best = INT_MAX;
    for (const IconFolder& f : folders) {
        int distance = sizeDistance(f, size);
        // On a tie the earlier folder wins, and folders that can't improve the result cost no file
        // check.
        if (distance >= best) continue;
        if (std::string found = fileIn(lookup, f.path, icon); !found.empty()) {
            best = distance;
            nearest = found;
        }
    }
    return nearest;
}

// The text must be longer than the tail, so an icon named just ".png" is not cut down to an empty
// name.
bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() > tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::vector<std::string> iconBaseFolders() {
    std::vector<std::string> out;
    // dir (absolute: relative entries are ignored) and the folder in it, each folder once.
    auto add = [&out](std::string dir, const char* inside) {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        std::string folder = dir + inside;
        if (!dir.empty() && dir.front() == '/' && std::find(out.begin(), out.end(), folder) == out.end())
            out.push_back(folder);
    };
    const char* home = std::getenv("HOME");
    std::string homeDir = home ? home : "";
    add(homeDir, "/.icons");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is treated like an unset one.
    if (dataHome && *dataHome == '/') add(dataHome, "/icons");
    else add(homeDir, "/.local/share/icons");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (std::size_t a = 0; a <= list.size();) {
        std::size_t b = list.find(':', a);
        if (b == std::string::npos) b = list.size();
        add(list.substr(a, b - a), "/icons");
        a = b + 1;
    }
    add("/usr/share/pixmaps", "");
    return out;
}

IconLookup prepareIconLookup(const std::vector<std::string>& baseFolders, const std::string& theme) {
    IconLookup lookup;
    lookup.baseFolders = baseFolders;
    std::set<std::string> seen;
    // Depth first, as inheritance is searched: a theme's parents before the next of its siblings.
    std::vector<std::string> pending;
    if (!theme.empty()) pending.push_back(theme);
    bool hicolorAsked = false;
    while (lookup.themes.size() < kMaxThemes) {
        if (pending.empty()) {
            // hicolor is queued once the stack has run dry, hence after the asked theme and its
            // ancestors. If one of them already inherited it, seen skips it here and it keeps that
            // earlier place.
            if (hicolorAsked) break;
            hicolorAsked = true;
            pending.push_back("hicolor");
        }
        std::string name = pending.back();
        pending.pop_back();
        // Names are recorded before reading, so a theme without an index isn't tried again either.
        if (!seen.insert(name).second) continue;
        std::vector<IconFolder> folders;
        std::vector<std::string> parents;
        if (!readTheme(baseFolders, name, folders, parents)) continue;
        lookup.themes.push_back(std::move(folders));
        // Pushed in reverse because the stack is popped from the back: for "A,B", A comes off
        // first, and its own parents go before B.
        for (auto it = parents.rbegin(); it != parents.rend() && pending.size() < 64; ++it)
            pending.push_back(*it);
    }
    return lookup;
}

std::string findIcon(IconLookup& lookup, std::string_view icon, int size) {
    if (icon.empty() || icon.size() > 255) return {};
    // An absolute path is returned without checking that the file exists.
    if (icon.front() == '/') return std::string(icon);
    if (icon.find('/') != std::string_view::npos || icon == "." || icon == "..") return {};
    // At most one extension is removed, and other dots stay: "foo.svg" is sought as foo.png, then
    // foo.xpm.
    for (std::string_view ext : {".png", ".svg", ".xpm"})
        if (endsWith(icon, ext)) {
            icon.remove_suffix(ext.size());
            break;
        }
    std::string name(icon);
    // Theme order outweighs size: a nearest match in an earlier theme is taken before an exact one
    // in a later theme.
    for (const std::vector<IconFolder>& theme : lookup.themes)
        if (std::string found = lookInTheme(lookup, theme, name, size); !found.empty()) return found;
    for (const std::string& base : lookup.baseFolders)
        if (std::string found = fileIn(lookup, base, name); !found.empty()) return found;
    return {};
}

}  // namespace kwshell
