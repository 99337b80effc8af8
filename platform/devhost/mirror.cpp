// The Start Menu mirror (see mirror.h): scan the application folders, plan, write and remove
// shortcut files, keep the manifest. The manifest is written before the files change (with the
// old and the new contents allowed) and again after, so that a stop at any point leaves every
// file either recorded as the mirror's or left alone as someone else's.
#include "mirror.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "desktop_apps.h"
#include "desktop_entry.h"
#include "host_file.h"
#include "plat/files.h"
#include "plat/paths.h"
#include "plat/shortcut.h"
#include "plat/text.h"

namespace devhost {

using plat::execCommand;
using plat::findProgram;
using plat::menuShows;
using plat::messagesLocale;
using plat::ParsedCommand;
using plat::ParsedEntry;
using plat::parseDesktopEntry;
using plat::readHostFile;

namespace {

using plat::kMaxEntryBytes;

constexpr int kMaxDepth = 8;  // deeper nesting is no menu's, and would cost stack
const std::u16string kWindows = u"\\Windows";
const std::u16string kStartMenu = u"\\Windows\\Start Menu";
const std::u16string kPrograms = u"\\Windows\\Start Menu\\Programs";

FileStamp stampOf(const struct stat& st) {
    return FileStamp{st.st_dev, st.st_ino, st.st_size,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<FileStamp> stampOf(const std::string& host) {
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return std::nullopt;
    return stampOf(st);
}

// The host folders the mirror writes in, resolved once per sync: a device path per file would
// list the whole folder for every new name (its letter case is matched).
struct Folders {
    std::string windows;
    std::string programs;
    std::string temp() const { return windows + "/.startmenu-mirror.tmp"; }
    std::string manifest() const { return windows + "/startmenu-mirror.txt"; }
};

// Writes the whole file under a temporary name and renames it into place, so that a reader
// sees the old file or the new one, never a part. Without replace an existing file is never
// overwritten (the kernel checks in the same step). No fsync: it costs tens of milliseconds
// on a busy disk, and ext4 writes a file's data out before a rename over an older one commits.
// The temporary name is the mirror's own: whatever holds it (a file a stop left, a named pipe,
// a link) goes first, and the file is made new, so the open never waits on a pipe's reader
// nor writes through a link.
bool writeWhole(const Folders& at, const std::string& path, const std::string& bytes, bool replace) {
    std::string temp = at.temp();
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bool ok = ::close(fd) == 0 && done == bytes.size();
    if (ok && replace) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (ok && !replace) {
        ok = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
        if (!ok && errno == EINVAL) ok = ::link(temp.c_str(), path.c_str()) == 0;  // no such rename here
    }
    ::unlink(temp.c_str());
    return ok;
}

bool hasControl(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool isEntryFile(const std::string& id, const struct stat& st) {
    return S_ISREG(st.st_mode) && id.size() > 8 && id.compare(id.size() - 8, 8, ".desktop") == 0 && !hasControl(id);
}

// Desktop-file ids: the path below the application folder with "/" made "-"; the first
// folder that has an id holds it. A link to an entry file counts as the file; a link to a
// folder is never followed, so links can neither loop nor show one entry under many ids.
void scanFolder(const std::string& folder, const std::string& prefix, int depth,
                std::map<std::string, FoundEntry>& found, std::vector<std::string>* folders) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    if (folders) folders->push_back(folder);
    std::vector<std::string> names;
    while (dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth < kMaxDepth) scanFolder(path, prefix + name + "-", depth + 1, found, folders);
            continue;
        }
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) continue;
        std::string id = prefix + name;
        if (isEntryFile(id, st)) found.emplace(id, FoundEntry{path, stampOf(st)});
    }
}

EntryFile evaluate(const Mirror& mirror, const std::string& id, const FoundEntry& found) {
    EntryFile e;
    e.stamp = found.stamp;
    auto text = readHostFile(found.path, kMaxEntryBytes);
    if (!text) {
        e.skip = "unreadable or larger than 1 MiB";
        return e;
    }
    ParsedEntry parsed = parseDesktopEntry(*text, mirror.locale);
    if (!parsed.entry) {
        e.skip = parsed.error;
        return e;
    }
    if (!menuShows(*parsed.entry, mirror.desktops, findProgram, &e.skip)) return e;
    ParsedCommand command = execCommand(*parsed.entry, findProgram);
    if (!command.command) {
        e.skip = command.error;
        return e;
    }
    e.candidate = MirrorCandidate{id, parsed.entry->name, command.command->program,
                                  command.command->arguments};
    return e;
}

// The application folder a path lies in (its index), or -1.
int folderIndex(const Mirror& mirror, const std::string& path) {
    for (std::size_t k = 0; k < mirror.appFolders.size(); ++k) {
        const std::string& f = mirror.appFolders[k];
        if (path.size() > f.size() + 1 && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/')
            return static_cast<int>(k);
    }
    return -1;
}

// Looks at one entry file again: found, changed or gone.
void refind(Mirror& mirror, const std::string& path) {
    int k = folderIndex(mirror, path);
    if (k < 0) return;
    std::string id = path.substr(mirror.appFolders[static_cast<std::size_t>(k)].size() + 1);
    std::replace(id.begin(), id.end(), '/', '-');
    auto& found = mirror.found[static_cast<std::size_t>(k)];
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && isEntryFile(id, st))
        found[id] = FoundEntry{path, stampOf(st)};
    else if (auto it = found.find(id); it != found.end() && it->second.path == path)
        found.erase(it);
}

std::vector<MirrorCandidate> readEntries(Mirror& mirror, const std::vector<std::string>* changed) {
    if (!changed || mirror.found.size() != mirror.appFolders.size()) {
        mirror.found.assign(mirror.appFolders.size(), {});
        std::vector<std::string> scanned;
        for (std::size_t k = 0; k < mirror.appFolders.size(); ++k)
            scanFolder(mirror.appFolders[k], "", 0, mirror.found[k], &scanned);
        mirror.scanned.swap(scanned);
    } else {
        for (const std::string& path : *changed) refind(mirror, path);
    }
    // An id belongs to the first folder that has it.
    std::map<std::string, const FoundEntry*> winners;
    for (const auto& folder : mirror.found)
        for (const auto& [id, f] : folder) winners.emplace(id, &f);
    std::map<std::string, EntryFile> entries;
    std::vector<MirrorCandidate> candidates;
    for (const auto& [id, f] : winners) {
        auto cached = mirror.entries.find(f->path);
        bool fresh = cached == mirror.entries.end() || !(cached->second.stamp == f->stamp);
        EntryFile e = fresh ? evaluate(mirror, id, *f) : std::move(cached->second);
        if (fresh && !e.candidate) mirror.log("mirror: left out " + id + ": " + e.skip);
        if (e.candidate) candidates.push_back(*e.candidate);
        entries.emplace(f->path, std::move(e));
    }
    mirror.entries.swap(entries);
    return candidates;
}

void makeFolder(const std::u16string& path) {
    if (!plat::folderExists(path)) plat::createFolder(path);
}

bool writeManifest(const Folders& at, const std::vector<MirrorRecord>& records) {
    return writeWhole(at, at.manifest(), formatManifest(records), true);
}

// The hash of one of the mirror's files as it is now; nullopt when it is not readable.
std::optional<std::uint64_t> currentHash(Mirror& mirror, const Folders& at, const std::u16string& fileName) {
    std::string host = at.programs + "/" + plat::toUtf8(fileName);
    auto stamp = stampOf(host);
    if (!stamp) return std::nullopt;
    auto own = mirror.own.find(fileName);
    if (own != mirror.own.end() && own->second.stamp == *stamp) return own->second.hash;
    auto bytes = readHostFile(host, plat::kMaxShortcutBytes);
    if (!bytes) return std::nullopt;
    std::uint64_t hash = contentHash(*bytes);
    mirror.own[fileName] = {*stamp, hash};
    return hash;
}

// What a sync does: the plan, the files to write and to remove, and the records before the
// files change (old and new contents allowed) and after.
struct Changes {
    MirrorPlan plan;
    std::vector<const PlannedShortcut*> writes;
    std::vector<std::u16string> removes;
    std::vector<MirrorRecord> before, after;
};

Changes planChanges(const Mirror& mirror, const std::vector<MirrorCandidate>& candidates,
                    const std::vector<plat::FolderEntry>& listing,
                    const std::map<std::u16string, std::uint64_t>& mine) {
    Changes c;
    std::vector<std::u16string> taken;
    for (const plat::FolderEntry& e : listing)
        if (e.isFolder || !mine.count(e.name)) taken.push_back(e.name);
    std::vector<MirrorRecord> previous;
    for (const MirrorRecord& r : mirror.records)
        if (auto it = mine.find(r.fileName); it != mine.end()) previous.push_back({r.fileName, r.id, {it->second}});

    c.plan = planMirror(candidates, previous, taken);
    std::set<std::u16string> planned;
    for (const PlannedShortcut& p : c.plan.shortcuts) {
        planned.insert(p.fileName);
        std::uint64_t hash = contentHash(p.bytes);
        auto old = mine.find(p.fileName);
        bool same = old != mine.end() && old->second == hash;
        if (!same) c.writes.push_back(&p);
        MirrorRecord r{p.fileName, p.id, {hash}};
        c.after.push_back(r);
        if (old != mine.end() && !same) r.hashes.insert(r.hashes.begin(), old->second);
        c.before.push_back(r);
    }
    for (const MirrorRecord& r : previous)
        if (!planned.count(r.fileName)) {
            c.removes.push_back(r.fileName);
            c.before.push_back(r);
        }
    return c;
}

// The Start Menu folder as a sync finds it: where it lies, what it holds, and which of its
// files are the mirror's, with the contents the mirror wrote.
struct StartMenu {
    Folders at;
    std::vector<plat::FolderEntry> listing;
    std::map<std::u16string, std::uint64_t> mine;
};

// The folders made where missing, the shortcuts listed, the records read (once per host).
std::optional<StartMenu> openStartMenu(Mirror& mirror) {
    for (const auto& folder : {kWindows, kStartMenu, kPrograms}) makeFolder(folder);
    StartMenu menu;
    menu.at = {plat::hostPath(kWindows).value_or(""), plat::hostPath(kPrograms).value_or("")};
    if (menu.at.windows.empty() || menu.at.programs.empty() || !plat::listFolder(kPrograms, menu.listing)) {
        mirror.log("mirror: cannot list \\Windows\\Start Menu\\Programs");
        return std::nullopt;
    }
    if (!mirror.recordsRead) {
        auto text = readHostFile(menu.at.manifest(), 64 << 20);
        mirror.records = text ? parseManifest(*text) : std::vector<MirrorRecord>{};
        mirror.recordsRead = true;
    }
    return menu;
}

// The mirror's files: those its records name that are in the folder, with the contents it
// wrote (read only after an update was cut short and two contents are allowed).
void findOwnFiles(Mirror& mirror, StartMenu& menu) {
    std::set<std::u16string> present;
    for (const plat::FolderEntry& e : menu.listing)
        if (!e.isFolder) present.insert(e.name);
    for (const MirrorRecord& r : mirror.records) {
        if (!present.count(r.fileName) || r.hashes.empty()) continue;
        auto hash = r.hashes.size() == 1 ? std::optional(r.hashes[0]) : currentHash(mirror, menu.at, r.fileName);
        if (hash && std::find(r.hashes.begin(), r.hashes.end(), *hash) != r.hashes.end())
            menu.mine[r.fileName] = *hash;
    }
}

// The plan, made again without every file someone changed since the mirror wrote it: a file
// about to be replaced or removed must still hold what the mirror wrote; one that someone
// changed is theirs from now on.
Changes planAroundOthersFiles(Mirror& mirror, StartMenu& menu, const std::vector<MirrorCandidate>& candidates) {
    for (;;) {
        Changes changes = planChanges(mirror, candidates, menu.listing, menu.mine);
        std::vector<std::u16string> touched = changes.removes;
        for (const PlannedShortcut* p : changes.writes)
            if (menu.mine.count(p->fileName)) touched.push_back(p->fileName);
        bool clean = true;
        for (const std::u16string& name : touched) {
            if (currentHash(mirror, menu.at, name) == menu.mine[name]) continue;
            mirror.log("mirror: " + plat::toUtf8(name) + " was changed by someone else; left alone");
            menu.mine.erase(name);
            clean = false;
        }
        if (clean) return changes;
    }
}

bool sameRecords(const std::vector<MirrorRecord>& a, const std::vector<MirrorRecord>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const MirrorRecord& x, const MirrorRecord& y) {
        return x.fileName == y.fileName && x.id == y.id && x.hashes == y.hashes;
    });
}

// The files changed: first the records allowing both contents, then the removals and the
// writes, then the records as the files ended up.
void carryOut(Mirror& mirror, const StartMenu& menu, Changes& changes, MirrorResult& result) {
    const Folders& at = menu.at;
    if (!changes.writes.empty() || !changes.removes.empty()) {
        if (!writeManifest(at, changes.before)) {
            mirror.log("mirror: cannot write the manifest; the Start Menu is left as it is");
            return;
        }
    }
    for (const std::u16string& name : changes.removes) {
        if (::unlink((at.programs + "/" + plat::toUtf8(name)).c_str()) == 0) ++result.removed;
        mirror.own.erase(name);
    }
    std::vector<MirrorRecord>& after = changes.after;
    for (const PlannedShortcut* p : changes.writes) {
        bool replace = menu.mine.count(p->fileName) > 0;
        std::string path = at.programs + "/" + plat::toUtf8(p->fileName);
        if (!writeWhole(at, path, p->bytes, replace)) {
            mirror.log("mirror: cannot write " + plat::toUtf8(p->fileName));
            after.erase(std::find_if(after.begin(), after.end(),
                                     [&](const MirrorRecord& r) { return r.fileName == p->fileName; }));
            continue;
        }
        ++result.written;
        if (auto stamp = stampOf(path)) mirror.own[p->fileName] = {*stamp, contentHash(p->bytes)};
    }
    result.shortcuts = after.size();
    if (!writeManifest(at, after)) mirror.log("mirror: cannot write the manifest");
    mirror.records = std::move(after);
}

}  // namespace

Mirror mirrorFromEnvironment() {
    Mirror mirror;
    mirror.appFolders = plat::applicationFolders();
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    mirror.desktops = desktop ? desktop : "";
    mirror.locale = messagesLocale();
    return mirror;
}

MirrorResult syncMirror(Mirror& mirror, const std::vector<std::string>* changed) {
    MirrorResult result;
    std::vector<MirrorCandidate> candidates = readEntries(mirror, changed);
    std::optional<StartMenu> menu = openStartMenu(mirror);
    if (!menu) return result;
    findOwnFiles(mirror, *menu);
    Changes changes = planAroundOthersFiles(mirror, *menu, candidates);
    result.skipped = changes.plan.skipped.size();
    for (const MirrorSkip& skip : changes.plan.skipped) mirror.log("mirror: left out " + skip.id + ": " + skip.reason);
    result.shortcuts = changes.after.size();
    if (changes.writes.empty() && changes.removes.empty() && sameRecords(changes.after, mirror.records))
        return result;
    carryOut(mirror, *menu, changes, result);
    return result;
}

bool inAppFolder(const Mirror& mirror, const std::string& path) { return folderIndex(mirror, path) >= 0; }

std::vector<std::string> mirrorWatchFolders(const Mirror& mirror) {
    std::vector<std::string> folders = mirror.scanned;
    for (const std::string& folder : mirror.appFolders) {
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        // Missing: watch the nearest folder above it, to see it made.
        std::string up = folder;
        while (up.size() > 1) {
            up.resize(std::max<std::size_t>(up.rfind('/'), 1));
            struct stat st {};
            if (::stat(up.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                folders.push_back(up);
                break;
            }
        }
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

}  // namespace devhost
