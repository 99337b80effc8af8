// The macro file format as pure functions over bytes: the 16-byte little-endian sample
// records, the trailer that names the macro's application and the screen size, the
// orientation check, and the application entry of a profile file that playback reads.
// Nothing here touches a file, the clock or the screen.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tapshim {

constexpr std::uint8_t kMarker = 0xA7;  // the section sign of Windows Latin-1
constexpr std::size_t kRecordSize = 16;
constexpr std::size_t kMaxAppName = 103;       // room of the application name
constexpr std::size_t kMaxIdentityText = 259;  // room of each identity text

struct MacroSample {
    std::uint32_t flags = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t delayMs = 0;
};

std::array<std::uint8_t, kRecordSize> encodeSample(const MacroSample& sample);
// Reads the record at byte offset `at`; the caller guarantees 16 bytes there.
MacroSample decodeSample(const std::uint8_t* at);

// The trailer bytes: marker, name, marker, "%d,%d" of width and height, marker.
std::string makeTrailer(std::string_view name, int width, int height);

enum class MacroLayout {
    recordsOnly,  // last byte is not a marker: the whole file is records
    withTrailer,
    malformed,    // ends with a marker but lacks one of the other two: not played at all
};

struct MacroFileInfo {
    MacroLayout layout = MacroLayout::recordsOnly;
    std::size_t recordCount = 0;  // whole records before the trailer; a partial tail is ignored
    std::string appName;          // cut to kMaxAppName bytes
    std::string sizeText;         // the recorded "%d,%d", width first
};

// Reads a macro file's layout. The backward marker searches never go before the first byte.
MacroFileInfo parseMacroFile(std::span<const std::uint8_t> bytes);

// The current screen size as the refusal text: height first, so that it equals a trailer
// recorded in the other orientation.
std::string exchangedSizeText(int screenWidth, int screenHeight);
// True when the macro was recorded in the other orientation (the recorded text contains the
// exchanged current size).
bool isOtherOrientation(std::string_view recordedSize, int screenWidth, int screenHeight);

// The application entry of a profile file, 8-bit texts each cut to kMaxIdentityText bytes;
// any of them may be empty.
struct ProfileIdentity {
    std::string className;
    std::string path;
    std::string title;
};
ProfileIdentity parseProfileIdentity(std::span<const std::uint8_t> bytes);

}  // namespace tapshim
