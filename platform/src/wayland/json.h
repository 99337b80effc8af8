// Internal: a small JSON reader for the compositor's IPC replies (sway's tree, outputs and
// window events). The whole text becomes a tree of values; malformed text, text nested deeper
// than kMaxJsonDepth and trailing bytes are refused, so no reply can crash or exhaust a reader.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::wayland {

inline constexpr int kMaxJsonDepth = 256;

struct JsonValue {
    struct Member;
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string text;                                        // a string, as UTF-8
    std::vector<JsonValue> items;                            // an array
    std::vector<Member> members;                             // an object, in order

    // The member of an object (the first of that name), or null.
    const JsonValue* member(std::string_view name) const;
    // Typed looks at a member, with a fallback when it is missing or of another kind.
    std::string_view stringAt(std::string_view name, std::string_view otherwise = {}) const;
    bool boolAt(std::string_view name, bool otherwise = false) const;
    // A whole number member in [0, 2^53]; otherwise when missing, negative or fractional.
    std::int64_t wholeAt(std::string_view name, std::int64_t otherwise = -1) const;
};

struct JsonValue::Member {
    std::string name;
    JsonValue value;
};

std::optional<JsonValue> parseJson(std::string_view text);

}  // namespace plat::wayland
