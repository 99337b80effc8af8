/*
 * Answers which desktop entry opens a MIME type, working from list files on disk and the
 * environment. The search runs from defaultApplicationEntry: mimeappsFiles gives the lists in
 * order of precedence, listedIds pulls the ids for the type out of each, and usableEntry turns an
 * id into a path or rejects it. The first usable id ends the search, so the order of folders,
 * files and ids decides the result. The code here keeps no state between calls.
 */
#include "mime_defaults.h"

#include <cstdlib>

#include "desktop_apps.h"
#include "desktop_entry.h"
#include "host_file.h"
#include "list_text.h"

namespace plat {

namespace {

constexpr std::size_t kMaxListBytes = 1024 * 1024;

// A variable that is set but empty counts as unset and gives the fallback.
std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::vector<std::string> configFolders() {
    std::string home = envOr("HOME", "");
    std::vector<std::string> folders;
    std::string user = envOr("XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config");
    // Without HOME and XDG_CONFIG_HOME the text is empty and the user's folder is left out; a
    // relative path is skipped too.
    if (!user.empty() && user[0] == '/') folders.push_back(user);
    for (const std::string& dir : splitTrimmed(envOr("XDG_CONFIG_DIRS", "/etc/xdg"), ':'))
        if (dir[0] == '/') folders.push_back(dir);
    return folders;
}

std::vector<std::string> desktopNames() {
    std::vector<std::string> names = splitTrimmed(envOr("XDG_CURRENT_DESKTOP", ""), ':');
    // Only ASCII letters change, whatever the locale: "GNOME" becomes "gnome".
    for (std::string& name : names)
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return names;
}

// An id with no way out of the application folders.
bool isPlainId(const std::string& id) {
    // ".desktop" is 8 characters, so a longer id has a name before it and the subtraction can't
    // wrap.
    return id.size() > 8 && id.compare(id.size() - 8, 8, ".desktop") == 0 &&
           id.find('/') == std::string::npos && id[0] != '.';
}

// The entry's path when it is installed and starts a program that is found.
std::string usableEntry(const std::string& id) {
    if (!isPlainId(id)) return {};
    for (const std::string& folder : applicationFolders()) {
        std::string path = folder + "/" + id;
        std::optional<std::string> text = readHostFile(path, kMaxListBytes);
        if (!text) continue;
        // The first folder that has the id decides, as for menus: a hidden copy hides it.
        ParsedEntry parsed = parseDesktopEntry(*text, "");
        if (!parsed.entry || parsed.entry->hidden) return {};
        // An entry whose program isn't found also ends the search for this id; later folders
        // aren't tried.
        return execCommand(*parsed.entry, findProgram).command ? path : std::string();
    }
    return {};
}

}  // namespace

std::vector<std::string> listedIds(std::string_view iniText, std::string_view group,
                                   std::string_view key) {
    bool inGroup = false;
    for (const std::string& raw : splitTrimmed(iniText, '\n')) {
        std::string_view line = raw;
        // front() needs a non-empty line, so the loop depends on splitTrimmed dropping blank ones.
        if (line.front() == '#') continue;
        if (line.front() == '[') {
            inGroup = line == "[" + std::string(group) + "]";
            continue;
        }
        std::size_t eq = line.find('=');
        if (!inGroup || eq == std::string_view::npos || trimmedText(line.substr(0, eq)) != key) continue;
        // The first matching key wins, and later duplicates are ignored:
        // "text/html=a.desktop;b.desktop" gives a.desktop, then b.desktop.
        return splitTrimmed(line.substr(eq + 1), ';');
    }
    return {};
}

std::vector<std::string> mimeappsFiles() {
    std::vector<std::string> folders = configFolders();
    for (const std::string& folder : applicationFolders()) folders.push_back(folder);
    std::vector<std::string> desktops = desktopNames();
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        // With "ubuntu:GNOME", /etc/xdg gives ubuntu-mimeapps.list, gnome-mimeapps.list, then
        // mimeapps.list.
        for (const std::string& desktop : desktops) files.push_back(folder + "/" + desktop + "-mimeapps.list");
        files.push_back(folder + "/mimeapps.list");
    }
    return files;
}

std::string defaultApplicationEntry(std::string_view mime) {
    for (const std::string& file : mimeappsFiles()) {
        std::optional<std::string> text = readHostFile(file, kMaxListBytes);
        if (!text) continue;
        for (const std::string& id : listedIds(*text, "Default Applications", mime))
            if (std::string path = usableEntry(id); !path.empty()) return path;
    }
    // Reached only when no list named a usable entry, so a cache never overrides a configured
    // default.
    for (const std::string& folder : applicationFolders()) {
        std::optional<std::string> text = readHostFile(folder + "/mimeinfo.cache", kMaxListBytes);
        if (!text) continue;
        for (const std::string& id : listedIds(*text, "MIME Cache", mime))
            if (std::string path = usableEntry(id); !path.empty()) return path;
    }
    return {};
}

}  // namespace plat
