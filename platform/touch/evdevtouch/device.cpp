// Device node handling for evdevtouch (open, grab, axes, reads). The translation itself is in
// translate.cpp and does no I/O.
#include "device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace evdevtouch {

namespace {

bool readAxis(int fd, unsigned code, AxisRange& range, std::int32_t* current = nullptr) {
    input_absinfo info{};
    if (ioctl(fd, EVIOCGABS(code), &info) != 0 || info.maximum <= info.minimum) return false;
    range.minimum = info.minimum;
    range.maximum = info.maximum;
    if (current) *current = info.value;
    return true;
}

// Asks which keys the device can ever send, where keyIsDown asks which are pressed now. Both get
// one bit per key code: BTN_TOUCH, 330, is bit 2 of byte 41.
bool hasKey(int fd, unsigned code) {
    unsigned char bits[KEY_MAX / 8 + 1] = {};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof bits), bits) < 0) return false;
    return (bits[code / 8] >> (code % 8)) & 1;
}

bool keyIsDown(int fd, unsigned code) {
    unsigned char bits[KEY_MAX / 8 + 1] = {};
    if (ioctl(fd, EVIOCGKEY(sizeof bits), bits) < 0) return false;
    return (bits[code / 8] >> (code % 8)) & 1;
}

}  // namespace

int openTouchDevice(const std::string& path, TranslatorConfig& config, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    // The && stops at the first missing axis, so config.x may already be filled when Y fails; the
    // copy from the multitouch ranges below then overwrites both.
    bool single = readAxis(fd, ABS_X, config.x) && readAxis(fd, ABS_Y, config.y);
    bool multi = readAxis(fd, ABS_MT_POSITION_X, config.mtX) &&
                 readAxis(fd, ABS_MT_POSITION_Y, config.mtY);
    if (!single && !multi) {
        error = path + " is not a touchscreen (no absolute X/Y axes)";
        close(fd);
        return -1;
    }
    if (!single) {
        config.x = config.mtX;
        config.y = config.mtY;
    }
    config.hasBtnTouch = hasKey(fd, BTN_TOUCH);
    // The grab belongs to this descriptor, so closing it gives the device back to other clients.
    if (ioctl(fd, EVIOCGRAB, 1) != 0) {
        error = "cannot take " + path + " exclusively: " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// The kernel keeps each axis's latest value, so the position can be asked for without waiting for
// an event. An axis that cannot be read stays nullopt, and resync then keeps the old coordinate.
void resyncFromDevice(int fd, Translator& translator) {
    AxisRange unused;
    std::int32_t x = 0, y = 0;
    std::optional<std::int32_t> rawX, rawY;
    if (readAxis(fd, ABS_X, unused, &x)) rawX = x;
    if (readAxis(fd, ABS_Y, unused, &y)) rawY = y;
    // Without BTN_TOUCH the touch state cannot be asked for; a lifted finger is assumed.
    bool touching = translator.config.hasBtnTouch && keyIsDown(fd, BTN_TOUCH);
    resync(translator, rawX, rawY, touching);
}

// Takes at most 64 records a call; what is left keeps the descriptor readable, so the next poll
// returns at once.
ReadResult readEvents(int fd, EventReader& reader, std::vector<Sample>& samples) {
    input_event events[64];
    ssize_t n = read(fd, events, sizeof events);
    if (n < 0) return (errno == EAGAIN || errno == EINTR) ? ReadResult::again : ReadResult::ended;
    if (n == 0) return ReadResult::ended;
    feedBytes(reader, events, static_cast<std::size_t>(n), samples);
    return ReadResult::samples;
}

}  // namespace evdevtouch
