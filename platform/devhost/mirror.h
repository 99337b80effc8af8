// The Start Menu mirror: the desktop's applications (XDG desktop entries) as shortcuts in
// "\Windows\Start Menu\Programs". syncMirror brings the folder up to date with the entries;
// only files the mirror wrote itself (recorded in "\Windows\startmenu-mirror.txt") are ever
// replaced or removed. Entry files are read again only when they changed.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mirror_plan.h"

namespace devhost {

// A file as last seen: unchanged stamps mean unchanged contents.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// A desktop entry file found in an application folder.
struct FoundEntry {
    std::string path;
    FileStamp stamp;
};

struct EntryFile {
    FileStamp stamp;
    std::optional<MirrorCandidate> candidate;
    std::string skip;  // why it is not shown
};

struct OwnFile {
    FileStamp stamp;
    std::uint64_t hash = 0;
};

struct Mirror {
    std::vector<std::string> appFolders;  // "<data dir>/applications", earlier ones win
    std::string desktops;                 // XDG_CURRENT_DESKTOP
    std::string locale;
    std::vector<std::map<std::string, FoundEntry>> found;  // per application folder, by id
    std::map<std::string, EntryFile> entries;  // by host path
    bool recordsRead = false;
    std::vector<MirrorRecord> records;
    std::map<std::u16string, OwnFile> own;  // the mirror's files as it left them
    std::vector<std::string> scanned;       // the application folders found at the last sync
    std::function<void(const std::string&)> log = [](const std::string&) {};
};

// The folders of XDG_DATA_HOME and XDG_DATA_DIRS (with their defaults), the current desktop
// and the messages locale of this process.
Mirror mirrorFromEnvironment();

struct MirrorResult {
    std::size_t shortcuts = 0;  // mirrored shortcuts now in the folder
    std::size_t written = 0;
    std::size_t removed = 0;
    std::size_t skipped = 0;    // entries a menu would show that could not be mirrored
};
// changed: the entry files that changed since the last sync (inotify names them); without it,
// or before the first sync, every application folder is read.
MirrorResult syncMirror(Mirror& mirror, const std::vector<std::string>* changed = nullptr);

// Whether path lies in one of the application folders or their sub-folders.
bool inAppFolder(const Mirror& mirror, const std::string& path);

// What to watch for changes: every application folder and its sub-folders, and for a missing
// application folder the nearest folder above it that exists.
std::vector<std::string> mirrorWatchFolders(const Mirror& mirror);

}  // namespace devhost
