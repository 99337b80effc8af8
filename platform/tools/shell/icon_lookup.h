// Which file shows a desktop entry's icon, found as the XDG icon theme rules find it: an
// absolute path as it is; a name in the user's theme and the themes it inherits, then in
// hicolor, then in the base folders themselves (/usr/share/pixmaps among them), each theme's
// folder of the asked size first, else the one nearest to it. PNG and XPM files are sought
// (in that order in each folder): the popup draws no other kind, so an icon a theme has only
// as SVG is none.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kwshell {

// One size folder of a theme, as its index.theme describes it.
struct IconFolder {
    std::string path;  // the folder under one base folder
    enum class Kind { fixed, scalable, threshold } kind = Kind::threshold;
    int size = 0, minSize = 0, maxSize = 0, threshold = 2;
};

// The names in a folder, read once: a menu's icons then cost one listing per folder rather
// than a look per icon, folder and kind. A folder of more names than are read is looked at
// file by file.
struct FolderListing {
    std::unordered_set<std::string> names;
    bool complete = false;
};

// The folders searched, in order: each theme's folders that exist, the themes in the order
// they are asked, each once; then the plain base folders.
struct IconLookup {
    std::vector<std::vector<IconFolder>> themes;
    std::vector<std::string> baseFolders;
    std::unordered_map<std::string, FolderListing> listings;  // filled as folders are searched
};

// ~/.icons, the "icons" folders of XDG_DATA_HOME and XDG_DATA_DIRS (with their defaults), and
// /usr/share/pixmaps, each once, in that order.
std::vector<std::string> iconBaseFolders();

// Reads the index.theme files of the theme (none: ""), of what it inherits and of hicolor.
// A theme without an index.theme is left out; inheritance stops at a theme seen before (a
// loop) and after 16 themes; index.theme files beyond 1 MiB, folders with ".." and sizes
// beyond 4096 are passed over.
IconLookup prepareIconLookup(const std::vector<std::string>& baseFolders, const std::string& theme);

// The PNG or XPM file of the icon at the size in pixels, "" for none. A name is a file name without
// a folder: one holding "/" that is no absolute path is none. A name with an image file's
// extension is looked up without it, as older entries write it.
std::string findIcon(IconLookup& lookup, std::string_view icon, int size);

}  // namespace kwshell
