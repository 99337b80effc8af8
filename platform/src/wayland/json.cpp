/*
 * Parses JSON by recursive descent: parseJson puts one cursor over the text, and readValue picks a
 * branch by the next byte and calls itself for members and items. A false from any reader travels
 * straight up and the half-built tree is dropped, so callers get a whole tree or nothing. The
 * lookups on JsonValue then read that tree, answering with a fallback instead of an error.
 * Pointers and views they return into the tree last no longer than it does.
 */
#include "json.h"

#include <cmath>
#include <cstdlib>

#include "plat/text.h"

namespace plat::wayland {

namespace {

// The cursor never passes s.size(), which keeps the substr calls from throwing and the subtraction
// in hex4 from wrapping. s is a view, so the text must outlive the reader.
struct Reader {
    std::string_view s;
    std::size_t at = 0;

    void skipBlanks() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r'))
            ++at;
    }
    // Blanks are consumed even when c is not found, which does no harm between tokens.
    bool take(char c) {
        skipBlanks();
        if (at < s.size() && s[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // Does not check what follows the word: "truex" matches "true", and the leftover x is refused
    // by the caller, which expects a comma, a closing bracket or the end.
    bool word(std::string_view w) {
        if (s.substr(at, w.size()) != w) return false;
        at += w.size();
        return true;
    }
};

// Shifts in four bits per digit, so "00e9" goes 0, 0, 0xE, 0xE9. After a bad digit the cursor
// stays where it stopped.
bool hex4(Reader& r, std::uint32_t& v) {
    if (r.s.size() - r.at < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
        char c = r.s[r.at++];
        v <<= 4;
        if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
        else return false;
    }
    return true;
}

bool readString(Reader& r, std::string& out) {
    if (!r.take('"')) return false;
    while (r.at < r.s.size()) {
        char c = r.s[r.at++];
        if (c == '"') return true;
        // Without the cast, bytes of UTF-8 above 0x7F would be negative where char is signed, and
        // be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (r.at >= r.s.size()) return false;
        char e = r.s[r.at++];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // UTF-16 units: a pair makes one character; the platform's codec turns a lone
                // surrogate into U+FFFD.
                std::uint32_t unit = 0;
                if (!hex4(r, unit)) return false;
                std::u16string units(1, static_cast<char16_t>(unit));
                std::size_t back = r.at;
                std::uint32_t low = 0;
                if (unit >= 0xD800 && unit <= 0xDBFF && r.word("\\u")) {
                    if (!hex4(r, low)) return false;
                    if (low >= 0xDC00 && low <= 0xDFFF) units += static_cast<char16_t>(low);
                    else r.at = back;  // read again as an escape of its own
                }
                out += toUtf8(units);
                break;
            }
            default: return false;
        }
    }
    return false;
}

// Walks the grammar first and converts after, so "-2.5e3" gives -2500 while "1." and ".5" fail for
// want of digits. An exponent too large for a double, as in 1e999, becomes infinity, which wholeAt
// turns away.
bool readNumber(Reader& r, double& out) {
    std::size_t start = r.at;
    auto digits = [&] {
        std::size_t from = r.at;
        while (r.at < r.s.size() && r.s[r.at] >= '0' && r.s[r.at] <= '9') ++r.at;
        return r.at > from;
    };
    if (r.at < r.s.size() && r.s[r.at] == '-') ++r.at;
    if (!digits()) return false;
    if (r.at < r.s.size() && r.s[r.at] == '.') {
        ++r.at;
        if (!digits()) return false;
    }
    if (r.at < r.s.size() && (r.s[r.at] == 'e' || r.s[r.at] == 'E')) {
        ++r.at;
        if (r.at < r.s.size() && (r.s[r.at] == '+' || r.s[r.at] == '-')) ++r.at;
        if (!digits()) return false;
    }
    // strtod needs a terminated copy; the grammar above already bounds what it reads.
    std::string text(r.s.substr(start, r.at - start));
    out = std::strtod(text.c_str(), nullptr);
    return true;
}

// v must be freshly made: null and false are left to its default values, and strings and members
// are appended.
bool readValue(Reader& r, JsonValue& v, int depth) {
    // The outermost value has depth 0, so depth 256 is still read and 257 refused before recursion
    // can use up the stack.
    if (depth > kMaxJsonDepth) return false;
    r.skipBlanks();
    if (r.at >= r.s.size()) return false;
    char c = r.s[r.at];
    if (c == '{') {
        ++r.at;
        v.kind = JsonValue::Kind::object;
        if (r.take('}')) return true;
        // The empty object was handled above, so a member must follow each comma and {"a":1,}
        // fails. Repeated names are all kept.
        do {
            std::string name;
            r.skipBlanks();
            if (!readString(r, name) || !r.take(':')) return false;
            JsonValue member;
            if (!readValue(r, member, depth + 1)) return false;
            v.members.push_back({std::move(name), std::move(member)});
        } while (r.take(','));
        return r.take('}');
    }
    if (c == '[') {
        ++r.at;
        v.kind = JsonValue::Kind::array;
        if (r.take(']')) return true;
        do {
            JsonValue item;
            if (!readValue(r, item, depth + 1)) return false;
            v.items.push_back(std::move(item));
        } while (r.take(','));
        return r.take(']');
    }
    if (c == '"') {
        v.kind = JsonValue::Kind::string;
        return readString(r, v.text);
    }
    if (r.word("true")) {
        v.kind = JsonValue::Kind::boolean;
        v.boolean = true;
        return true;
    }
    if (r.word("false")) {
        v.kind = JsonValue::Kind::boolean;
        return true;
    }
    if (r.word("null")) return true;
    // Any other first byte lands here too, and readNumber refuses it when it starts no number.
    v.kind = JsonValue::Kind::number;
    return readNumber(r, v.number);
}

}  // namespace

const JsonValue* JsonValue::member(std::string_view name) const {
    if (kind != Kind::object) return nullptr;
    for (const auto& [n, value] : members)
        if (n == name) return &value;
    return nullptr;
}

// The result views this tree's text or the caller's fallback, so whichever it is must stay alive
// while the view is used.
std::string_view JsonValue::stringAt(std::string_view name, std::string_view otherwise) const {
    const JsonValue* m = member(name);
    return m && m->kind == Kind::string ? std::string_view(m->text) : otherwise;
}

bool JsonValue::boolAt(std::string_view name, bool otherwise) const {
    const JsonValue* m = member(name);
    return m && m->kind == Kind::boolean ? m->boolean : otherwise;
}

std::int64_t JsonValue::wholeAt(std::string_view name, std::int64_t otherwise) const {
    const JsonValue* m = member(name);
    constexpr double kLargest = 9007199254740992.0;  // 2^53: every whole number below is exact
    // The range is checked before the cast, which would be undefined for a value too large for the
    // integer. 3.0 gives 3, and 2.5 gives the fallback.
    if (!m || m->kind != Kind::number || !(m->number >= 0) || m->number > kLargest ||
        std::floor(m->number) != m->number)
        return otherwise;
    return static_cast<std::int64_t>(m->number);
}

std::optional<JsonValue> parseJson(std::string_view text) {
    Reader r{text};
    JsonValue v;
    // Empty or blank text fails here, as readValue finds no byte to start on.
    if (!readValue(r, v, 0)) return std::nullopt;
    r.skipBlanks();
    if (r.at != text.size()) return std::nullopt;
    return v;
}

}  // namespace plat::wayland
