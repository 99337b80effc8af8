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

constexpr std::size_t kMaxEntryBytes = 1 << 20;
constexpr int kMaxDepth = 8;  // symlinked folders could loop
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
bool writeWhole(const Folders& at, const std::string& path, const std::string& bytes, bool replace) {
    std::string temp = at.temp();
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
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
// folder that has an id holds it.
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
        if (::stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth < kMaxDepth) scanFolder(path, prefix + name + "-", depth + 1, found, folders);
            continue;
        }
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

    for (const auto& folder : {kWindows, kStartMenu, kPrograms}) makeFolder(folder);
    Folders at{plat::hostPath(kWindows).value_or(""), plat::hostPath(kPrograms).value_or("")};
    std::vector<plat::FolderEntry> listing;
    if (at.windows.empty() || at.programs.empty() || !plat::listFolder(kPrograms, listing)) {
        mirror.log("mirror: cannot list \\Windows\\Start Menu\\Programs");
        return result;
    }
    if (!mirror.recordsRead) {
        auto text = readHostFile(at.manifest(), 64 << 20);
        mirror.records = text ? parseManifest(*text) : std::vector<MirrorRecord>{};
        mirror.recordsRead = true;
    }

    // The mirror's files: those its records name that are in the folder, with the contents it
    // wrote (read only after an update was cut short and two contents are allowed).
    std::set<std::u16string> present;
    for (const plat::FolderEntry& e : listing)
        if (!e.isFolder) present.insert(e.name);
    std::map<std::u16string, std::uint64_t> mine;
    for (const MirrorRecord& r : mirror.records) {
        if (!present.count(r.fileName) || r.hashes.empty()) continue;
        auto hash = r.hashes.size() == 1 ? std::optional(r.hashes[0]) : currentHash(mirror, at, r.fileName);
        if (hash && std::find(r.hashes.begin(), r.hashes.end(), *hash) != r.hashes.end()) mine[r.fileName] = *hash;
    }

    Changes changes;
    for (;;) {
        changes = planChanges(mirror, candidates, listing, mine);
        // A file about to be replaced or removed must still hold what the mirror wrote; one
        // that someone changed is theirs from now on, and the plan is made again without it.
        std::vector<std::u16string> touched = changes.removes;
        for (const PlannedShortcut* p : changes.writes)
            if (mine.count(p->fileName)) touched.push_back(p->fileName);
        bool clean = true;
        for (const std::u16string& name : touched) {
            if (currentHash(mirror, at, name) == mine[name]) continue;
            mirror.log("mirror: " + plat::toUtf8(name) + " was changed by someone else; left alone");
            mine.erase(name);
            clean = false;
        }
        if (clean) break;
    }
    result.skipped = changes.plan.skipped.size();
    for (const MirrorSkip& skip : changes.plan.skipped) mirror.log("mirror: left out " + skip.id + ": " + skip.reason);
    std::vector<MirrorRecord>& before = changes.before;
    std::vector<MirrorRecord>& after = changes.after;
    const std::vector<const PlannedShortcut*>& writes = changes.writes;
    const std::vector<std::u16string>& removes = changes.removes;

    result.shortcuts = after.size();
    bool recordsSame = after.size() == mirror.records.size() &&
                       std::equal(after.begin(), after.end(), mirror.records.begin(),
                                  [](const MirrorRecord& a, const MirrorRecord& b) {
                                      return a.fileName == b.fileName && a.id == b.id && a.hashes == b.hashes;
                                  });
    if (writes.empty() && removes.empty() && recordsSame) return result;
    if (!writes.empty() || !removes.empty()) {
        if (!writeManifest(at, before)) {
            mirror.log("mirror: cannot write the manifest; the Start Menu is left as it is");
            return result;
        }
    }
    for (const std::u16string& name : removes) {
        if (::unlink((at.programs + "/" + plat::toUtf8(name)).c_str()) == 0) ++result.removed;
        mirror.own.erase(name);
    }
    for (const PlannedShortcut* p : writes) {
        bool replace = mine.count(p->fileName) > 0;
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
