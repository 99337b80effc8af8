// Files with the handheld's open modes. Share modes are enforced across processes with a lock
// the platform always takes: share 0 = exclusive, shareRead = shared with readers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class Access { read, write, readWrite };
enum class Share { none, read };
enum class Disposition {
    openExisting,  // OPEN_EXISTING: fail when missing
    openAlways,    // OPEN_ALWAYS: create when missing, keep content
    createAlways,  // CREATE_ALWAYS: create or truncate
};

struct File {
    int fd = -1;
};
inline bool isValid(File f) { return f.fd >= 0; }

// Fails (invalid File) when the path is refused, the file is missing for openExisting, or the
// share mode conflicts with another open in any process.
File createFile(std::u16string_view path, Access access, Share share, Disposition disposition);
bool readFile(File f, void* buffer, std::size_t size, std::size_t* read);
bool writeFile(File f, const void* data, std::size_t size, std::size_t* written);
bool seekToEnd(File f);
// -1 when unknown.
std::int64_t fileSize(File f);
bool flushFile(File f);
void closeFile(File& f);

bool deleteFile(std::u16string_view path);
bool fileExists(std::u16string_view path);
bool folderExists(std::u16string_view path);
bool createFolder(std::u16string_view path);
// Renames within the device; replaces an existing target atomically when replace is true.
bool moveFile(std::u16string_view from, std::u16string_view to, bool replace);

// Read-only mapping of a whole file (opened shared for reading). Empty files give no mapping.
struct Mapping {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};
inline bool isValid(const Mapping& m) { return m.data != nullptr; }
Mapping mapFileReadOnly(std::u16string_view path);
void unmapFile(Mapping& m);

// FindFirstFile/FindNextFile over "folder\*": entries other than "." and "..", in listing
// order (names compared without regard to case, so the order is the same on every machine).
// A link to a folder counts as a folder and is marked as a link, so that a walk through
// sub-folders can leave it alone (a link back up would make the walk endless).
struct FolderEntry {
    std::u16string name;
    bool isFolder = false;
    bool isLink = false;
};
// False when the folder cannot be listed.
bool listFolder(std::u16string_view folder, std::vector<FolderEntry>& entries);

}  // namespace plat
