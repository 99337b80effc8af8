// Parsing of simtouch sample lines. Every field is range-checked: a value that does not fit
// its type makes the whole line malformed rather than wrapping silently.
#include "parse.h"

#include <limits>
#include <optional>

#include "number_text.h"

namespace simtouch {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits off the next blank-separated token; empty when none is left.
std::string_view nextToken(std::string_view& rest) {
    std::size_t start = 0;
    while (start < rest.size() && isBlank(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !isBlank(rest[end])) ++end;
    std::string_view token = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return token;
}

// Magnitude of an unsigned decimal or 0x hex number; nullopt for anything else.
std::optional<std::uint64_t> parseMagnitude(std::string_view text) {
    std::uint64_t value = 0;
    if (!plat::parseNumberOrHex(text, value)) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parseUnsigned(std::string_view text) {
    auto value = parseMagnitude(text);
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::int32_t> parseSigned(std::string_view text) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    auto value = parseMagnitude(text);
    if (!value) return std::nullopt;
    const std::uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    if (*value > limit) return std::nullopt;
    std::int64_t v = static_cast<std::int64_t>(*value);
    return static_cast<std::int32_t>(negative ? -v : v);
}

}  // namespace

ParsedLine parseSampleLine(std::string_view line) {
    ParsedLine result;
    if (line.size() > kMaxLineLength) {
        result.kind = LineKind::malformed;
        return result;
    }
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);

    std::string_view rest = line;
    std::string_view fields[5];
    int count = 0;
    for (; count < 5; ++count) {
        fields[count] = nextToken(rest);
        if (fields[count].empty()) break;
    }
    if (count == 0) return result;  // blank or comment only
    result.kind = LineKind::malformed;
    if (count < 3 || count > 4) return result;

    auto flags = parseUnsigned(fields[0]);
    auto x = parseSigned(fields[1]);
    auto y = parseSigned(fields[2]);
    std::optional<std::uint32_t> pause = 0u;
    if (count == 4) pause = parseUnsigned(fields[3]);
    if (!flags || !x || !y || !pause) return result;

    result.kind = LineKind::sample;
    result.sample = Sample{*flags, *x, *y, *pause};
    return result;
}

}  // namespace simtouch
