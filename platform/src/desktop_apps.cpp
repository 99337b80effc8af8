/*
 * Turns an app_id into the program behind it. appIdProgram tries the desktop entry, then an
 * installed Flatpak folder, then PATH, and stops at the first that answers. desktopEntryProgram
 * walks applicationFolders, whose list comes from dataHome and the XDG variables, and passes the
 * file's text through parseDesktopEntry and execCommand. The environment is read again on each
 * call. An id that isFileName rejects is refused before a path is built from it.
 */
#include "desktop_apps.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

#include "desktop_entry.h"
#include "host_file.h"
#include "program_identity.h"

namespace plat {

namespace {

bool isFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 240) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // The cast keeps UTF-8 bytes from 0x80 up out of the control range, where a signed char
        // would be negative.
        return c == '/' || static_cast<unsigned char>(c) < 0x20;
    });
}

}  // namespace

std::string dataHome() {
    auto absolute = [](const char* v) { return v && v[0] == '/' ? std::string(v) : std::string(); };
    std::string home = absolute(std::getenv("XDG_DATA_HOME"));
    if (home.empty() && absolute(std::getenv("HOME")).size())
        home = std::string(std::getenv("HOME")) + "/.local/share";
    return home;
}

std::vector<std::string> applicationFolders() {
    std::vector<std::string> data;
    std::string home = dataHome();
    if (!home.empty()) data.push_back(home);
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share/:/usr/share/";
    // The default list gives [0,17) and then [18,29); a becomes 30, past the size of 29, and the
    // loop ends.
    for (std::size_t a = 0; a <= list.size();) {
        std::size_t b = list.find(':', a);
        if (b == std::string::npos) b = list.size();
        std::string dir = list.substr(a, b - a);
        if (!dir.empty() && dir[0] == '/') data.push_back(dir);  // relative entries are ignored
        a = b + 1;
    }
    std::vector<std::string> folders;
    for (std::string dir : data) {
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        std::string apps = dir + "/applications";
        // Compared after the slashes are cut, so "/usr/share" and "/usr/share/" count once, at the
        // earlier place.
        if (std::find(folders.begin(), folders.end(), apps) == folders.end())
            folders.push_back(apps);
    }
    return folders;
}

std::string desktopEntryProgram(std::string_view appId) {
    if (!isFileName(appId)) return {};
    std::string fileName = std::string(appId) + ".desktop";
    for (const std::string& folder : applicationFolders()) {
        auto text = readHostFile(folder + "/" + fileName, kMaxEntryBytes);
        if (!text) continue;  // an earlier folder without the id hides nothing
        ParsedEntry parsed = parseDesktopEntry(*text, "");
        // The first folder that has the file decides: a hidden or malformed entry ends the search
        // instead of falling through to a later folder.
        if (!parsed.entry || parsed.entry->hidden) return {};
        ParsedCommand command = execCommand(*parsed.entry, findProgram);
        return command.command ? launchedProgram(*command.command, folder, findProgram) : std::string();
    }
    return {};
}

std::string appIdProgram(std::string_view appId) {
    if (!isFileName(appId)) return {};
    if (std::string program = desktopEntryProgram(appId); !program.empty()) return program;
    // An installed Flatpak application of that id: the user's installation, else the system's.
    struct stat st {};
    for (std::string installation : {dataHome() + "/flatpak", std::string("/var/lib/flatpak")}) {
        std::string folder = installation.front() == '/' ? flatpakAppFolder(installation, appId) : "";
        // A Flatpak application is named by its folder, not by an executable inside it.
        if (!folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
    }
    // The id holds no '/', so this is purely a PATH lookup.
    return findProgram(std::string(appId));
}

}  // namespace plat
