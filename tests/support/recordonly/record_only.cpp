// A touch filter library that has the recording exports but no playbackMacro, standing in for
// a device's "touchpdd.dll" in the tests of the library choice. It does nothing but note each
// call as one line in "touchpdd-calls.txt" of the device root, so that a test sees which
// library a program chose and what it was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void note(const std::string& line) {
    const char* root = std::getenv("KW_DEVICE_ROOT");
    if (root == nullptr) return;
    std::FILE* out = std::fopen((std::string(root) + "/touchpdd-calls.txt").c_str(), "a");
    if (out == nullptr) return;
    std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
}

// The tests pass ASCII paths; anything else shows as "?".
std::string narrow(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != u'\0'; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

}  // namespace

#define RECORD_ONLY_EXPORT extern "C" __attribute__((visibility("default")))

RECORD_ONLY_EXPORT std::int32_t startMacroRecording(const char16_t* path) {
    note("startMacroRecording " + narrow(path));
    return 1;
}

RECORD_ONLY_EXPORT std::int32_t endMacroRecording(const char* name) {
    note(std::string("endMacroRecording ") + (name != nullptr ? name : "(null)"));
    return 1;
}
