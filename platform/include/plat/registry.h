// The registry: hierarchical keys with case-insensitive names and typed values, kept in
// SQLite (registry.db in the device root) and shared by every process of the device.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class RegRoot { currentUser, localMachine };

enum class RegType : std::uint32_t { none = 0, sz = 1, binary = 3, dword = 4 };

struct RegKey {
    std::int64_t id = 0;  // 0 = not open
};
inline bool isValid(RegKey k) { return k.id != 0; }

// Opens a key, creating it and its parents when missing ("Software\quillWorx\keyWarden").
bool regCreateKey(RegRoot root, std::u16string_view subKey, RegKey& key);
// Opens an existing key only.
bool regOpenKey(RegRoot root, std::u16string_view subKey, RegKey& key);
void regCloseKey(RegKey& key);

// Reads a value into data (capacity *size bytes). On success *size is the stored size and
// *type its type. A value larger than the buffer is not taken: false, *size = needed size,
// buffer untouched. data may be null to ask for the size only.
bool regQueryValue(RegKey key, std::u16string_view name, RegType* type, void* data,
                   std::uint32_t* size);
// REG_SZ values are stored as UTF-16 with their terminator, as the handheld stores them.
bool regSetValue(RegKey key, std::u16string_view name, RegType type, const void* data,
                 std::uint32_t size);
bool regDeleteValue(RegKey key, std::u16string_view name);
// Deletes a key with its values and sub-keys.
bool regDeleteKey(RegRoot root, std::u16string_view subKey);

struct RegValue {
    std::u16string name;
    RegType type = RegType::none;
    std::vector<std::uint8_t> data;
};
bool regEnumValues(RegKey key, std::vector<RegValue>& values);
bool regEnumSubKeys(RegKey key, std::vector<std::u16string>& names);

// Conveniences over the calls above: a 4-byte read into value (kept on failure), and a REG_SZ
// read of at most maxBytes bytes (false and text untouched when larger or missing).
bool regGetDword(RegKey key, std::u16string_view name, std::uint32_t& value);
bool regSetDword(RegKey key, std::u16string_view name, std::uint32_t value);
bool regGetString(RegKey key, std::u16string_view name, std::u16string& text,
                  std::uint32_t maxBytes);
bool regSetString(RegKey key, std::u16string_view name, std::u16string_view text);
// The value's bytes read as UTF-16 text up to its first zero whatever type it was stored with,
// as a text buffer on the handheld receives them; otherwise as regGetString.
bool regGetAnyAsString(RegKey key, std::u16string_view name, std::u16string& text,
                       std::uint32_t maxBytes);

}  // namespace plat
