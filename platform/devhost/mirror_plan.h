// The Start Menu mirror's plan: which shortcut files the desktop's applications become, under
// which names, and the record (manifest) of the files the mirror wrote. Pure functions; the
// device host's mirror.cpp reads the folders and carries the plan out.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devhost {

// An application a menu shows, its Exec already resolved.
struct MirrorCandidate {
    std::string id;    // desktop-file id
    std::string name;  // Name in the user's locale
    std::string program;
    std::vector<std::string> arguments;
};

// One shortcut file the mirror wrote: its name in the folder, the entry it came from, and the
// hashes of the contents it may hold (two while an update is under way).
struct MirrorRecord {
    std::u16string fileName;
    std::string id;
    std::vector<std::uint64_t> hashes;
};

struct PlannedShortcut {
    std::u16string fileName;
    std::string id;
    std::string bytes;
};
struct MirrorSkip {
    std::string id;
    std::string reason;
};
struct MirrorPlan {
    std::vector<PlannedShortcut> shortcuts;  // in the order of the candidates
    std::vector<MirrorSkip> skipped;
};

// Names longer than this are cut, so that a shortcut's device path stays below 260 units.
constexpr std::size_t kMaxShortcutName = 200;
// The file system's limit for one name, in bytes (UTF-8): a whole file name, ".lnk" and any
// " (n)" included, stays within it.
constexpr std::size_t kMaxFileNameBytes = 255;

// The file name stem of a Name: path separators and control characters become "_", a name of
// dots only becomes underscores, blanks at the ends go, long names are cut at a character's
// end (kMaxShortcutName units, and room for ".lnk" within kMaxFileNameBytes). Empty when
// nothing is left.
std::u16string shortcutBaseName(std::string_view name);

// Plans the folder's mirrored shortcuts. taken: names in the folder that are not the mirror's
// (a user's files and folders), which are never used. An entry keeps the file name it had
// (previous) while its Name gives it; two entries of one Name get "Name" and "Name (2)" (a
// long Name cut further to make room for the number, so names cut alike stay apart).
MirrorPlan planMirror(const std::vector<MirrorCandidate>& candidates,
                      const std::vector<MirrorRecord>& previous,
                      const std::vector<std::u16string>& taken);

std::uint64_t contentHash(std::string_view bytes);

// The manifest: a comment line, then one line per record: hashes (hex, ',' between), TAB,
// id, TAB, file name (UTF-8). Lines that do not parse are dropped: their files are then the
// user's and are never touched.
std::string formatManifest(const std::vector<MirrorRecord>& records);
std::vector<MirrorRecord> parseManifest(std::string_view text);

}  // namespace devhost
