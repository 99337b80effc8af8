/*
 * Opens an input node, turns its records into key changes and closes it again, with one KeyDevice
 * carrying the descriptor and the decoding state between calls. Bytes read pass through the
 * cutter, which yields whole records, and then the translator, which appends changes to out.
 * Opening, the end of a drop and closing all go through resyncKeys, so they share the translator's
 * record of held keys.
 */
#include "key_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace evdev {

namespace {

// A flood of records must not keep the caller's loop from its other work.
constexpr int kMaxReadsPerCall = 16;

// The device's keys held now; all up when it cannot say (a pipe).
KeyState deviceKeyState(const KeyDevice& d) {
    KeyState state;
    if (!d.grabbed) return state;
    unsigned char bits[KEY_CNT / 8] = {};
    if (ioctl(d.fd, EVIOCGKEY(sizeof bits), bits) < 0) return state;
    // The kernel packs one bit per key code, eight to a byte: code 148 is bit 4 of byte 18.
    for (std::size_t code = 0; code < state.size(); ++code)
        state[code] = (bits[code / 8] >> (code % 8)) & 1;
    return state;
}

bool refuse(KeyDevice& d, std::string& error, const std::string& why) {
    error = d.path + ": " + why;
    close(d.fd);
    d.fd = -1;
    return false;
}

}  // namespace

bool openKeyDevice(KeyDevice& d, std::vector<KeyChange>& out, std::string& error) {
    d.fd = open(d.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (d.fd < 0) {
        error = "cannot open " + d.path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(d.fd, &st) != 0) return refuse(d, error, std::strerror(errno));
    d.grabbed = S_ISCHR(st.st_mode);
    if (S_ISREG(st.st_mode)) return refuse(d, error, "a regular file, not an input device");
    if (!d.grabbed && !S_ISFIFO(st.st_mode)) return refuse(d, error, "not an input device");
    if (d.grabbed && ioctl(d.fd, EVIOCGRAB, 1) != 0)
        return refuse(d, error, std::string("cannot take it exclusively: ") + std::strerror(errno));
    // Starting with no key down makes the resync below report each held key as a press.
    d.cutter = {};
    d.translator = {};
    resyncKeys(d.translator, deviceKeyState(d), out);
    return true;
}

ReadResult readKeyDevice(KeyDevice& d, std::vector<KeyChange>& out) {
    std::vector<input_event> records;
    for (int i = 0; i < kMaxReadsPerCall; ++i) {
        input_event buffer[64];
        ssize_t n = read(d.fd, buffer, sizeof buffer);
        // An interrupted read still uses up one pass, so the loop ends even under constant
        // signals.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) return ReadResult::ended;
        records.clear();
        cutRecords(d.cutter, buffer, static_cast<std::size_t>(n), records);
        for (const input_event& e : records) {
            translateKeyEvent(d.translator, e, out);
            if (d.translator.needsResync) resyncKeys(d.translator, deviceKeyState(d), out);
        }
    }
    return ReadResult::read;
}

void closeKeyDevice(KeyDevice& d, std::vector<KeyChange>& out) {
    if (d.fd >= 0) close(d.fd);
    d.fd = -1;
    d.grabbed = false;
    // Must come before the translator is reset, since its down set tells which keys need a
    // release.
    resyncKeys(d.translator, KeyState{}, out);
    d.translator = {};
    d.cutter = {};
}

}  // namespace evdev
