// The settings record and its registry form, the installation and data folders, and the
// logging switch: the process-wide values both programs share.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "plat/registry.h"

namespace kw {

// Registry key of the product, under HKEY_CURRENT_USER.
inline constexpr std::u16string_view kProductKey = u"Software\\quillWorx\\keyWarden";

struct Settings {
    std::int32_t lang = 0;
    std::int32_t delay = 0;
    std::int32_t disabled = 0;
    std::int32_t remapped = 0;
};

// One of each per process; zero / empty / off at start.
extern Settings settings;
extern std::u16string installDir;  // at most 259 units
extern std::u16string dataDir;     // at most 99 units come from the registry
extern bool logging;

// Fills installDir and dataDir; called once at start, before any path is used.
void resolveFolders();
// The installation folder as the registry names it now (what resolveFolders puts into
// installDir); changes no global.
std::u16string lookUpInstallDir();
// Reads up to 4 bytes of the value (little-endian) over value, whatever type is stored, as
// the handheld's query into a 32-bit variable does: a shorter value replaces the low bytes
// only; a missing value or one longer than 4 bytes leaves value as it is.
void readRegistryDword(plat::RegKey key, std::u16string_view name, std::uint32_t& value);
// Loads lang, delay, remapped and, when remapped is set, the five button codes into entries
// 1 to 5 of buttonKeyTable.
void readSettings();
// Stores lang, delay, disabled, remapped and, when remapped is set, the five button codes.
void writeSettings();

// The service's logging switch as the service keeps it, under a key of its own (the product
// key is the settings program's): the settings program starts in the running service's
// state, so that one tap of its switch, which flips both, leaves both alike.
bool readServiceLogging();
void storeServiceLogging(bool on);

// "dataDir\keyWarden\<name>": where every data file lies.
std::u16string dataFilePath(std::u16string_view fileName);

}  // namespace kw
