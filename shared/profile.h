// Profile files and their in-memory images: "dataDir\keyWarden\<file name>.cfg", a flags digit
// followed by zero-terminated 8-bit fields (30 button assignments, two empty fields and, in an
// application profile, its identity).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kw {

inline constexpr std::size_t kProfileSize = 2000;
// A reset buffer: the flags byte and 31 empty fields (0 to 30).
inline constexpr std::size_t kNewProfileLength = 32;
// Longest profile kept: one byte less than the buffer, so that the zero byte after the stored
// data always fits and every saved file can be read back.
inline constexpr std::size_t kMaxStoredLength = kProfileSize - 1;

// Field numbers of the press actions of up, down, left, right and Enter.
inline constexpr int kNavigationPressFields[5] = {15, 18, 21, 24, 27};
inline constexpr int kIdentityField = 32;

struct ProfileFlags {
    bool noDefaults = false;    // bit 0
    bool noNavigation = false;  // bit 1
};
inline ProfileFlags decodeProfileFlags(int flags) {
    return ProfileFlags{(flags & 1) != 0, (flags & 2) != 0};
}

// Bytes at storedLength and beyond are zero; storedLength never exceeds kMaxStoredLength.
struct ProfileBuffer {
    std::array<std::uint8_t, kProfileSize> bytes{};
    std::size_t storedLength = 0;
};

extern ProfileBuffer defaultProfile;
extern ProfileBuffer appProfile;

// Empties the buffer to the start state (all zero, storedLength 0).
void clearProfile(ProfileBuffer& buffer);
// The new, empty profile: all zero, storedLength 32.
void resetProfile(ProfileBuffer& buffer);

// Takes a file image into the buffer; returns the flags (byte 0 minus '0'). An image of
// kProfileSize bytes or more, or an empty one, is refused: the buffer is reset and the result
// is 0.
int loadProfileImage(ProfileBuffer& buffer, std::span<const std::uint8_t> image);

// Loads "default" into defaultProfile (name ignored) or the named profile into any other
// buffer; no name resets the buffer. A missing or unreadable file resets the buffer and gives
// flags 0.
int loadProfile(ProfileBuffer& buffer, std::optional<std::u16string> name);

// Writes the buffer to its file (defaultProfile: "default"; otherwise the name, required).
// The file is replaced whole or not at all. False when nothing was written.
bool saveProfile(ProfileBuffer& buffer, std::u16string_view name, bool noDefaults,
                 bool noNavigation);

// The bytes a saved profile consists of: the flags digit ('0' + flags), then bytes
// 1 .. storedLength - 1 of the buffer.
std::string profileImage(const ProfileBuffer& buffer, int flags);

// Field n as a view into the buffer (valid until it changes); empty when the buffer holds no
// field n before storedLength.
std::string_view getProfileField(const ProfileBuffer& buffer, int n);

// Replaces field n, shifting the rest. Refused (false, buffer unchanged) when the profile
// would grow beyond kMaxStoredLength, n is negative or the buffer was never loaded or reset.
bool setProfileField(ProfileBuffer& buffer, int n, std::string_view text);

// Every blank, "<" and ">" becomes "_".
void toFileName(std::u16string& name);

// "dataDir\keyWarden\<fileName>.cfg".
std::u16string profilePath(std::u16string_view fileName);

}  // namespace kw
