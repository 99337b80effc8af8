// kwreg: reads and writes the device's registry from a shell.
//
//   kwreg get KEY [NAME]                         prints "dword 0x...", "sz TEXT" or "binary HEX"
//   kwreg set KEY NAME dword|sz|binary VALUE     creates the key when missing
//   kwreg delete KEY [NAME]                      a value, or the key with everything below it
//   kwreg list KEY                               sub-keys ("key NAME"), then values
//
// KEY is written like HKCU\Software\quillWorx\keyWarden (HKCU, HKLM, HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE first). A missing NAME means the key's unnamed value. Exit status: 0 done,
// 1 not found (or the registry refused), 2 usage error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "plat/registry.h"
#include "plat/text.h"

namespace {

// The command functions return these, and main hands them to the shell unchanged as the exit
// status.
constexpr int kOk = 0, kNotFound = 1, kUsage = 2;

const char* kUsageText =
    "usage: kwreg get KEY [NAME]\n"
    "       kwreg set KEY NAME dword|sz|binary VALUE\n"
    "       kwreg delete KEY [NAME]\n"
    "       kwreg list KEY\n"
    "KEY: HKCU\\... or HKLM\\... (also HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE)\n"
    "dword: decimal or 0x hex; binary: hex bytes (\"0a1b2c\" or \"0a 1b 2c\")\n";

struct KeyName {
    // The two halves a KEY argument splits into. subKey carries no leading backslash and is empty
    // when KEY names only the root.
    plat::RegRoot root;
    std::u16string subKey;
};

// Splits at the first backslash and matches the part before it, in any letter case, against the
// four root spellings. "HKCU\Software\X" gives currentUser and "Software\X"; any other head gives
// nullopt, which main turns into the usage text.
std::optional<KeyName> parseKey(const std::string& text) {
    std::u16string key = plat::fromUtf8(text);
    std::size_t slash = key.find(u'\\');
    std::u16string head = key.substr(0, slash);
    // The test for npos matters: npos + 1 wraps round to 0, so a bare "HKCU" would otherwise get
    // itself as its own subKey.
    std::u16string rest = slash == std::u16string::npos ? u"" : key.substr(slash + 1);
    if (plat::equalsNoCase(head, u"HKCU") || plat::equalsNoCase(head, u"HKEY_CURRENT_USER"))
        return KeyName{plat::RegRoot::currentUser, rest};
    if (plat::equalsNoCase(head, u"HKLM") || plat::equalsNoCase(head, u"HKEY_LOCAL_MACHINE"))
        return KeyName{plat::RegRoot::localMachine, rest};
    return std::nullopt;
}

// Gives the number only when the digits run to the end of the text and fit in 32 bits. The base is
// set here, not left to strtoull, so "010" is ten and not octal eight, while "0x1F" skips two
// characters and reads as 31.
std::optional<std::uint32_t> parseDword(const std::string& text) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    // At least one character must follow the prefix. A lone "0x" is therefore read as decimal,
    // stops at the x and is refused.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    // Refuses, in turn, overflow of 64 bits, characters left over, no digits at all, and values
    // above 32 bits such as 4294967296.
    if (errno || *end || end == text.c_str() + (hex ? 2 : 0) || v > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Gathers the hex digits first and pairs them afterwards, so separators may stand anywhere:
// "0a:1b" and "0a1b" both give the bytes 0x0a and 0x1b. An empty text is valid and gives a value
// of zero bytes.
std::optional<std::vector<std::uint8_t>> parseBinary(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == ':') continue;
        if (hexDigit(c) < 0) return std::nullopt;
        digits += c;
    }
    // Half a byte at the end is refused, which also keeps digits[i + 1] in range in the loop
    // below.
    if (digits.size() % 2) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(hexDigit(digits[i]) << 4 | hexDigit(digits[i + 1])));
    return bytes;
}

// Builds the text that get and list print after looking at both type and length: a dword whose
// data is not four bytes long falls through to the hex form, as does every type other than dword
// and sz.
std::string describe(plat::RegType type, const std::vector<std::uint8_t>& data) {
    char buf[16];
    if (type == plat::RegType::dword && data.size() == 4) {
        // The lowest byte comes first: 78 56 34 12 prints as 0x12345678. The top byte is widened
        // to unsigned before the shift, since 0x80 or more shifted by 24 does not fit a signed
        // int.
        std::uint32_t v = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
        std::snprintf(buf, sizeof buf, "0x%08X", v);
        return std::string("dword ") + buf;
    }
    if (type == plat::RegType::sz) {
        std::u16string text;
        // Takes UTF-16 units low byte first, up to the first zero unit or the end of the data. A
        // single odd byte at the end is left out.
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            auto c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
            if (c == 0) break;
            text += c;
        }
        return "sz " + plat::toUtf8(text);
    }
    std::string hex;
    for (auto b : data) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    return "binary " + hex;
}

int get(const KeyName& k, const std::u16string& name) {
    plat::RegKey key;
    if (!plat::regOpenKey(k.root, k.subKey, key)) return kNotFound;
    std::uint32_t size = 0;
    plat::RegType type = plat::RegType::none;
    std::vector<std::uint8_t> data;
    // The value may change between the two reads; ask again until it fits.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Asks for the size and type alone, without a buffer. A failure here means there is
        // nothing to read, so it ends the command instead of using up another attempt.
        if (!plat::regQueryValue(key, name, &type, nullptr, &size)) return kNotFound;
        data.resize(size);
        // size goes in as the room in data and is used afterwards as the length read, so a value
        // that shrank between the calls is cut to its new length.
        if (plat::regQueryValue(key, name, &type, data.data(), &size)) {
            data.resize(size);
            std::printf("%s\n", describe(type, data).c_str());
            return kOk;
        }
    }
    return kNotFound;
}

// Each value is parsed before regCreateKey is called, so a malformed number or an unknown type
// returns kUsage without leaving a new, empty key behind.
int set(const KeyName& k, const std::u16string& name, const std::string& type,
        const std::string& value) {
    plat::RegKey key;
    bool ok = false;
    if (type == "dword") {
        auto v = parseDword(value);
        if (!v) return kUsage;
        ok = plat::regCreateKey(k.root, k.subKey, key) && plat::regSetDword(key, name, *v);
    } else if (type == "sz") {
        ok = plat::regCreateKey(k.root, k.subKey, key) &&
             plat::regSetString(key, name, plat::fromUtf8(value));
    } else if (type == "binary") {
        auto bytes = parseBinary(value);
        if (!bytes) return kUsage;
        ok = plat::regCreateKey(k.root, k.subKey, key) &&
             plat::regSetValue(key, name, plat::RegType::binary, bytes->data(),
                               static_cast<std::uint32_t>(bytes->size()));
    } else {
        return kUsage;
    }
    if (!ok) std::fprintf(stderr, "kwreg: cannot write the value\n");
    return ok ? kOk : kNotFound;
}

// A null name deletes the key itself, while a pointer to an empty string deletes the unnamed
// value. Hence "delete KEY" and "delete KEY ''" do very different things.
int remove(const KeyName& k, const std::u16string* name) {
    if (!name) return plat::regDeleteKey(k.root, k.subKey) ? kOk : kNotFound;
    plat::RegKey key;
    if (!plat::regOpenKey(k.root, k.subKey, key)) return kNotFound;
    return plat::regDeleteValue(key, *name) ? kOk : kNotFound;
}

int list(const KeyName& k) {
    plat::RegKey key;
    std::vector<std::u16string> subKeys;
    std::vector<plat::RegValue> values;
    // Both lists are read in full before the first line is printed, so a failure prints no partial
    // listing.
    if (!plat::regOpenKey(k.root, k.subKey, key) || !plat::regEnumSubKeys(key, subKeys) ||
        !plat::regEnumValues(key, values))
        return kNotFound;
    for (const auto& s : subKeys) std::printf("key %s\n", plat::toUtf8(s).c_str());
    for (const auto& v : values)
        std::printf("%s = %s\n", plat::toUtf8(v.name).c_str(), describe(v.type, v.data).c_str());
    return kOk;
}

int usage() {
    std::fputs(kUsageText, stderr);
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("kwreg %s\n", KW_VERSION);
        return kOk;
    }
    if (args.size() < 2) return usage();
    auto key = parseKey(args[1]);
    if (!key) return usage();
    const std::string& command = args[0];
    // Empty when NAME is left out, which get passes on as the unnamed value; delete looks at the
    // argument count instead.
    std::u16string name = args.size() > 2 ? plat::fromUtf8(args[2]) : u"";
    if (command == "get" && args.size() <= 3) return get(*key, name);
    // VALUE has to be a single argument, so hex bytes with blanks between them need quotes in the
    // shell; unquoted they raise the count and end in the usage text.
    if (command == "set" && args.size() == 5) return set(*key, name, args[3], args[4]);
    if (command == "delete" && args.size() <= 3) return remove(*key, args.size() == 3 ? &name : nullptr);
    if (command == "list" && args.size() == 2) return list(*key);
    return usage();
}
