// Settings in the registry product key, the two folders every path is built from, and the
// process's logging switch.
#include "shared/settings.h"

#include "plat/registry.h"
#include "shared/hotkeys.h"

namespace kw {

// Keeps the process-wide settings, folders and logging switch, and moves values between them and
// the registry. resolveFolders has to run before dataFilePath is used, because each data path is
// built from dataDir. readSettings and writeSettings exchange the settings record with the product
// key, and the button codes in buttonKeyTable join in only while remapped is set. Numbers of the
// record are read through readRegistryDword, which starts from the current value, so a field
// without a stored value keeps what it held. The service's logging state goes through a separate
// key and does not touch the logging variable.
Settings settings;
std::u16string installDir;
std::u16string dataDir;
bool logging = false;

namespace {

constexpr std::u16string_view kInstallKey = u"Software\\Apps\\quillWORX keyWARDEN";
constexpr std::u16string_view kSyncKey = u"Software\\Microsoft\\Windows CE Services";
constexpr std::u16string_view kDefaultInstallDir = u"\\Program Files\\keyWARDEN";
constexpr std::u16string_view kDefaultDataDir = u"\\My Documents";
constexpr std::u16string_view kServiceKey = u"Software\\quillWorx\\keyRouter";
constexpr std::u16string_view kServiceLogging = u"Logging";

// A registry text is held as if in a zero-terminated buffer: it ends at its first zero.
std::u16string cutAtZero(std::u16string text) {
    auto zero = text.find(u'\0');
    if (zero != std::u16string::npos) text.resize(zero);
    return text;
}

// The settings fields are read as registry numbers whatever their stored type.
template <typename T>
void readDword(plat::RegKey key, std::u16string_view name, T& field) {
    // A 4-byte field keeps all its bits on the way through std::uint32_t and back: -1 goes in as
    // 0xFFFFFFFF and comes out as -1.
    static_assert(sizeof(T) == 4);
    auto value = static_cast<std::uint32_t>(field);
    readRegistryDword(key, name, value);
    field = static_cast<T>(value);
}

void writeDword(plat::RegKey key, std::u16string_view name, std::uint32_t value) {
    plat::regSetDword(key, name, value);
}

}  // namespace

void readRegistryDword(plat::RegKey key, std::u16string_view name, std::uint32_t& value) {
    // The old value is laid out low byte first, so a shorter stored value overwrites just the low
    // end. With 0x0102 held and the single byte 05 stored, the result is 0x0105.
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16),
                             static_cast<std::uint8_t>(value >> 24)};
    plat::RegType type = plat::RegType::none;
    std::uint32_t size = sizeof bytes;
    // On failure the local bytes are dropped and value is not assigned.
    if (!plat::regQueryValue(key, name, &type, bytes, &size)) return;
    value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::u16string lookUpInstallDir() {
    std::u16string folder(kDefaultInstallDir);
    plat::RegKey key;
    if (plat::regCreateKey(plat::RegRoot::localMachine, kInstallKey, key)) {
        std::u16string value;
        // 520 bytes: 259 units and the terminator.
        if (plat::regGetString(key, u"InstallDir", value, 520)) {
            // Cut before the length test, so that only the text up to the first zero counts.
            value = cutAtZero(std::move(value));
            // An empty text, or one of 260 units or more, leaves the built-in folder in place.
            if (!value.empty() && value.size() < 260) folder = value;
        }
        plat::regCloseKey(key);
    }
    return folder;
}

void resolveFolders() {
    installDir = lookUpInstallDir();

    plat::RegKey key;
    // Cleared first, because an empty dataDir is what selects the default folder below, whether
    // the key, the value or its length was the reason.
    dataDir.clear();
    if (plat::regOpenKey(plat::RegRoot::localMachine, kSyncKey, key)) {
        std::u16string value;
        if (plat::regGetString(key, u"FileSyncPath", value, 200)) {
            value = cutAtZero(std::move(value));
            // 99 units are accepted; 100 leave dataDir empty and so lead to the default.
            if (value.size() < 100) dataDir = value;
        }
        plat::regCloseKey(key);
    }
    if (dataDir.empty()) dataDir = kDefaultDataDir;
}

void readSettings() {
    plat::RegKey key;
    if (!plat::regCreateKey(plat::RegRoot::currentUser, kProductKey, key)) return;
    readDword(key, u"delay", settings.delay);
    readDword(key, u"lang", settings.lang);
    readDword(key, u"remapped", settings.remapped);
    // Tests the number just read, so remapped must be loaded before the buttons. When it is 0, the
    // table entries stay as they are.
    if (settings.remapped != 0) {
        static constexpr std::u16string_view names[] = {u"button1", u"button2", u"button3",
                                                        u"button4", u"button5"};
        // The names count from 0 and the table entries from 1: "button1" is names[0] and belongs
        // to entry 1.
        for (std::size_t e = 1; e <= 5; ++e) readDword(key, names[e - 1], buttonKeyTable.entry(e));
    }
    plat::regCloseKey(key);
}

void writeSettings() {
    plat::RegKey key;
    if (!plat::regCreateKey(plat::RegRoot::currentUser, kProductKey, key)) return;
    writeDword(key, u"lang", static_cast<std::uint32_t>(settings.lang));
    writeDword(key, u"delay", static_cast<std::uint32_t>(settings.delay));
    writeDword(key, u"disabled", static_cast<std::uint32_t>(settings.disabled));
    writeDword(key, u"remapped", static_cast<std::uint32_t>(settings.remapped));
    // With remapped at 0, button codes stored earlier are neither updated nor removed.
    if (settings.remapped != 0) {
        static constexpr std::u16string_view names[] = {u"button1", u"button2", u"button3",
                                                        u"button4", u"button5"};
        for (std::size_t e = 1; e <= 5; ++e) writeDword(key, names[e - 1], buttonKeyTable.entry(e));
    }
    plat::regCloseKey(key);
}

bool readServiceLogging() {
    plat::RegKey key;
    // A key that cannot be opened counts as logging off.
    if (!plat::regOpenKey(plat::RegRoot::currentUser, kServiceKey, key)) return false;
    std::uint32_t on = 0;
    plat::regGetDword(key, kServiceLogging, on);
    plat::regCloseKey(key);
    return on != 0;
}

void storeServiceLogging(bool on) {
    plat::RegKey key;
    if (!plat::regCreateKey(plat::RegRoot::currentUser, kServiceKey, key)) return;
    plat::regSetDword(key, kServiceLogging, on ? 1 : 0);
    plat::regCloseKey(key);
}

std::u16string dataFilePath(std::u16string_view fileName) {
    // With dataDir "\My Documents", the name "Mail.cfg" gives "\My Documents\keyWarden\Mail.cfg".
    // The name is appended as it stands, so callers supply the extension and any replacement of
    // characters.
    std::u16string path = dataDir;
    path += u"\\keyWarden\\";
    path += fileName;
    return path;
}

}  // namespace kw
