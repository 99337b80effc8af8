// Loading, saving and editing profile images. Every scan is bounded by storedLength, and the
// buffer never grows past kMaxStoredLength, so no file content can make it read or write
// outside its 2000 bytes.
#include "shared/profile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "plat/files.h"
#include "plat/text.h"
#include "shared/log.h"
#include "shared/profile_select.h"
#include "shared/settings.h"

namespace kw {

ProfileBuffer defaultProfile;
ProfileBuffer appProfile;

namespace {

// Start of field n: after the n-th zero byte from position 1 on, or storedLength when the
// buffer has fewer fields; passed tells how many zero bytes were found on the way.
std::size_t fieldStart(const ProfileBuffer& buffer, int n, int* passedOut = nullptr) {
    std::size_t position = 1;
    int passed = 0;
    while (passed < n && position < buffer.storedLength) {
        if (buffer.bytes[position] == 0) ++passed;
        ++position;
    }
    if (passedOut) *passedOut = passed;
    return std::min(position, buffer.storedLength);
}

std::size_t fieldLength(const ProfileBuffer& buffer, std::size_t start) {
    if (start >= buffer.storedLength) return 0;
    const void* zero = std::memchr(&buffer.bytes[start], 0, buffer.storedLength - start);
    return zero ? static_cast<const std::uint8_t*>(zero) - &buffer.bytes[start]
                : buffer.storedLength - start;
}

// Reads a whole profile file under the exclusive open; false when it is missing, locked by a
// writer or cannot be read.
bool readProfileFile(const std::u16string& path, std::vector<std::uint8_t>& image) {
    plat::File file = plat::createFile(path, plat::Access::read, plat::Share::none,
                                       plat::Disposition::openExisting);
    if (!plat::isValid(file)) return false;
    std::int64_t size = plat::fileSize(file);
    bool ok = size >= 0;
    if (ok && size < static_cast<std::int64_t>(kProfileSize)) {
        image.resize(static_cast<std::size_t>(size));
        std::size_t read = 0;
        ok = image.empty() || (plat::readFile(file, image.data(), image.size(), &read) &&
                               read == image.size());
    } else if (ok) {
        image.assign(kProfileSize, 0);  // too long: refused by loadProfileImage
    }
    plat::closeFile(file);
    return ok;
}

bool writeWholeFile(const std::u16string& path, const std::string& image) {
    plat::File file = plat::createFile(path, plat::Access::write, plat::Share::none,
                                       plat::Disposition::createAlways);
    if (!plat::isValid(file)) return false;
    std::size_t written = 0;
    bool ok = plat::writeFile(file, image.data(), image.size(), &written) &&
              written == image.size();
    ok = plat::flushFile(file) && ok;
    plat::closeFile(file);
    return ok;
}

}  // namespace

void clearProfile(ProfileBuffer& buffer) {
    buffer.bytes.fill(0);
    buffer.storedLength = 0;
}

void resetProfile(ProfileBuffer& buffer) {
    buffer.bytes.fill(0);
    buffer.storedLength = kNewProfileLength;
}

int loadProfileImage(ProfileBuffer& buffer, std::span<const std::uint8_t> image) {
    // An empty file holds not even the flags: it loads as the new profile, like a missing one.
    if (image.size() >= kProfileSize || image.empty()) {
        resetProfile(buffer);
        return 0;
    }
    buffer.bytes.fill(0);
    std::copy(image.begin(), image.end(), buffer.bytes.begin());
    buffer.storedLength = image.size();
    return static_cast<int>(buffer.bytes[0]) - 0x30;
}

std::u16string profilePath(std::u16string_view fileName) {
    std::u16string name(fileName);
    name += u".cfg";
    return dataFilePath(name);
}

int loadProfile(ProfileBuffer& buffer, std::optional<std::u16string> name) {
    bool isDefault = &buffer == &defaultProfile;
    if (!isDefault && !name) {
        resetProfile(buffer);
        return 0;
    }
    if (name) toFileName(*name);
    std::u16string path = profilePath(isDefault ? std::u16string(u"default") : *name);
    if (logging) writeLogf("load: %s", plat::toAnsi(path).c_str());

    std::vector<std::uint8_t> image;
    if (!readProfileFile(path, image)) {
        resetProfile(buffer);
        return 0;
    }
    return loadProfileImage(buffer, image);
}

std::string profileImage(const ProfileBuffer& buffer, int flags) {
    std::string image(1, static_cast<char>('0' + flags));
    if (buffer.storedLength > 1)
        image.append(reinterpret_cast<const char*>(&buffer.bytes[1]), buffer.storedLength - 1);
    return image;
}

bool saveProfile(ProfileBuffer& buffer, std::u16string_view name, bool noDefaults,
                 bool noNavigation) {
    int flags = (noNavigation ? 2 : 0) + (noDefaults ? 1 : 0);
    std::u16string fileName;
    if (&buffer == &defaultProfile) {
        fileName = u"default";
    } else {
        if (name.empty()) return false;
        if (&buffer == &appProfile) ensureProfile(std::u16string(name), true, name);
        fileName = name;
        toFileName(fileName);
    }
    if (noNavigation) {
        static constexpr std::string_view plain[5] = {"S1", "S2", "S3", "S4", "S9"};
        for (int i = 0; i < 5; ++i) setProfileField(buffer, kNavigationPressFields[i], plain[i]);
    }

    // Written beside the profile and renamed over it, so that a crash or a full disk leaves
    // the old profile whole; readers still meet an exclusive open on either file.
    std::u16string path = profilePath(fileName);
    std::u16string temporary = dataFilePath(fileName + u".tmp");
    std::string image = profileImage(buffer, flags);
    if (!writeWholeFile(temporary, image)) {
        plat::deleteFile(temporary);
        return false;
    }
    if (!plat::moveFile(temporary, path, true)) {
        plat::deleteFile(temporary);
        return false;
    }
    return true;
}

std::string_view getProfileField(const ProfileBuffer& buffer, int n) {
    if (n < 0) return {};
    std::size_t start = fieldStart(buffer, n);
    if (start >= buffer.storedLength) return {};
    return std::string_view(reinterpret_cast<const char*>(&buffer.bytes[start]),
                            fieldLength(buffer, start));
}

bool setProfileField(ProfileBuffer& buffer, int n, std::string_view text) {
    if (n < 0 || buffer.storedLength == 0 || buffer.storedLength > kMaxStoredLength) return false;
    // A text ends at its first zero byte, as a zero-terminated one would.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    int passed = 0;
    std::size_t start = fieldStart(buffer, n, &passed);
    std::size_t stored = buffer.storedLength;
    // A profile with fewer fields (a short or damaged file) gets empty fields up to n, so the
    // text lands in field n instead of running into the last field.
    std::size_t padding = (passed < n && !text.empty()) ? static_cast<std::size_t>(n - passed) : 0;
    std::size_t oldLength = fieldLength(buffer, start);
    std::size_t newLength = text.size();
    if (stored + padding - oldLength + newLength > kMaxStoredLength) return false;
    if (padding > 0) {
        // Bytes beyond storedLength are zero already.
        stored += padding;
        start = stored;
        buffer.storedLength = stored;
    }

    // The rest, including the zero byte at storedLength, follows the new text directly.
    std::size_t tailFrom = start + oldLength;
    std::size_t tailCount = stored + 1 - tailFrom;
    std::memmove(&buffer.bytes[start + newLength], &buffer.bytes[tailFrom], tailCount);
    std::memcpy(&buffer.bytes[start], text.data(), newLength);
    std::size_t newStored = stored - oldLength + newLength;
    if (newStored < stored)
        std::fill(buffer.bytes.begin() + newStored + 1, buffer.bytes.begin() + stored + 1, 0);
    buffer.storedLength = newStored;
    return true;
}

void toFileName(std::u16string& name) {
    for (char16_t& c : name)
        if (c == u' ' || c == u'<' || c == u'>') c = u'_';
}

}  // namespace kw
