// The macro file format and the profile application entry, read and written as bytes.
#include "driver/macro_file.h"

#include <cstdio>

namespace tapshim {
namespace {

// Shifting the value rather than copying its memory fixes the byte order whatever the machine:
// 0x01020304 is stored as 04 03 02 01.
void putLe32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

// Each byte is widened before its shift; otherwise a top byte of 0x80 or more would be shifted
// into the sign bit of an int. The caller must provide four readable bytes.
std::uint32_t getLe32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Index of the last marker strictly before `end`, or npos; never looks before byte 0.
std::size_t findMarkerBefore(std::span<const std::uint8_t> bytes, std::size_t end) {
    while (end > 0) {
        --end;
        if (bytes[end] == kMarker) return end;
    }
    return std::string::npos;
}

// Copies the bytes in [from, to), cut to the first `room` bytes. `from` must not exceed `to`,
// because the unsigned difference would wrap.
std::string textOf(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to,
                   std::size_t room) {
    if (to - from > room) to = from + room;
    return std::string(reinterpret_cast<const char*>(bytes.data()) + from, to - from);
}

}  // namespace

std::array<std::uint8_t, kRecordSize> encodeSample(const MacroSample& sample) {
    std::array<std::uint8_t, kRecordSize> record{};
    putLe32(record.data(), sample.flags);
    // Negative coordinates keep their bit pattern: -1 is stored as FF FF FF FF, and decodeSample
    // casts it back to -1.
    putLe32(record.data() + 4, static_cast<std::uint32_t>(sample.x));
    putLe32(record.data() + 8, static_cast<std::uint32_t>(sample.y));
    putLe32(record.data() + 12, sample.delayMs);
    return record;
}

MacroSample decodeSample(const std::uint8_t* at) {
    return MacroSample{getLe32(at), static_cast<std::int32_t>(getLe32(at + 4)),
                       static_cast<std::int32_t>(getLe32(at + 8)), getLe32(at + 12)};
}

// For the name "app" and 1080 by 1920 the result is marker, app, marker, 1080,1920, marker.
// parseMacroFile relies on the closing marker to notice a trailer at all.
std::string makeTrailer(std::string_view name, int width, int height) {
    char size[32];
    std::snprintf(size, sizeof size, "%d,%d", width, height);
    std::string trailer(1, static_cast<char>(kMarker));
    trailer += name;
    trailer += static_cast<char>(kMarker);
    trailer += size;
    trailer += static_cast<char>(kMarker);
    return trailer;
}

MacroFileInfo parseMacroFile(std::span<const std::uint8_t> bytes) {
    MacroFileInfo info;
    // The empty test must come first, since back() needs at least one byte. Without a closing
    // marker the whole file counts as records, and a partial one at the end is dropped by the
    // division.
    if (bytes.empty() || bytes.back() != kMarker) {
        info.recordCount = bytes.size() / kRecordSize;
        return info;
    }
    // The trailer is read from the end backwards, so marker-valued bytes inside the records are
    // not mistaken for it. A file of one lone marker finds nothing here and ends as malformed.
    std::size_t sizeMarker = findMarkerBefore(bytes, bytes.size() - 1);
    std::size_t nameMarker =
        sizeMarker == std::string::npos ? sizeMarker : findMarkerBefore(bytes, sizeMarker);
    if (nameMarker == std::string::npos) {
        info.layout = MacroLayout::malformed;
        return info;
    }
    info.layout = MacroLayout::withTrailer;
    // The index of the first trailer marker is also the length of the record area.
    info.recordCount = nameMarker / kRecordSize;
    info.appName = textOf(bytes, nameMarker + 1, sizeMarker, kMaxAppName);
    info.sizeText = textOf(bytes, sizeMarker + 1, bytes.size() - 1, bytes.size());
    return info;
}

// Height goes first, the reverse of makeTrailer: a 1080 by 1920 screen gives "1920,1080".
std::string exchangedSizeText(int screenWidth, int screenHeight) {
    char text[32];
    std::snprintf(text, sizeof text, "%d,%d", screenHeight, screenWidth);
    return text;
}

bool isOtherOrientation(std::string_view recordedSize, int screenWidth, int screenHeight) {
    return recordedSize.find(exchangedSizeText(screenWidth, screenHeight)) !=
           std::string_view::npos;
}

ProfileIdentity parseProfileIdentity(std::span<const std::uint8_t> bytes) {
    ProfileIdentity identity;
    std::size_t start = 0;
    while (start < bytes.size() && bytes[start] != kMarker) ++start;
    // The entry begins with two markers: skip the first and the byte after it.
    start += 2;
    // Also covers input with no marker, where start has already moved past the end.
    if (start >= bytes.size()) return identity;
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != 0) ++end;

    std::size_t first = start;
    while (first < end && bytes[first] != kMarker) ++first;
    identity.className = textOf(bytes, start, first, kMaxIdentityText);
    if (first == end) return identity;
    std::size_t second = first + 1;
    while (second < end && bytes[second] != kMarker) ++second;
    // One separator means class name and title without a path; two mean class name, path, title.
    if (second == end) {
        identity.title = textOf(bytes, first + 1, end, kMaxIdentityText);
        return identity;
    }
    identity.path = textOf(bytes, first + 1, second, kMaxIdentityText);
    // Further markers stay in the title, as it runs to the zero byte or the end of input.
    identity.title = textOf(bytes, second + 1, end, kMaxIdentityText);
    return identity;
}

}  // namespace tapshim
