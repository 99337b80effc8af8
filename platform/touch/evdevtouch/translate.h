// Translation of a touchscreen's evdev events into touch panel samples. Pure: the events come
// in as records or bytes, the samples go out as values, so recorded streams can be replayed.
//
// Positions (ABS_X/ABS_Y, or ABS_MT_POSITION_X/Y of slot 0) are scaled from the axis's range
// to quarter pixels of the screen; BTN_TOUCH (or, on a device without it, the tracking id of
// slot 0) says whether the screen is touched. At each SYN_REPORT, once a position is known,
// one sample is reported: valid | calibrated, + down while touched, + previous-down when the
// sample before was down. After SYN_DROPPED everything up to the next SYN_REPORT is dropped
// and the caller should refill the state from the device (resync).
#pragma once
#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "records.h"

namespace evdevtouch {

struct AxisRange {
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
};

struct TranslatorConfig {
    AxisRange x, y;      // ABS_X, ABS_Y
    AxisRange mtX, mtY;  // ABS_MT_POSITION_X/Y; an empty range means "as x, y"
    bool hasBtnTouch = true;
    int screenWidth = 0;   // pixels
    int screenHeight = 0;
};

struct Sample {
    std::uint32_t flags = 0;
    std::int32_t x = 0;  // quarter pixels
    std::int32_t y = 0;
};

struct Translator {
    TranslatorConfig config;
    std::int32_t x = 0, y = 0;  // quarter pixels
    bool haveX = false, haveY = false;
    bool touching = false;
    bool wasDown = false;  // the last reported sample was down
    std::int32_t slot = 0;
    bool dropping = false;
    bool needsResync = false;  // set when a drop ended; cleared by resync
};

// Scales a raw axis value (clamped to the range) to 0 .. 4 * pixels - 1.
std::int32_t toQuarterPixels(std::int32_t raw, AxisRange range, int pixels);

std::optional<Sample> translateEvent(Translator& t, const input_event& event);

// Replaces the position and touch state with values read from the device after a drop.
void resync(Translator& t, std::optional<std::int32_t> rawX, std::optional<std::int32_t> rawY,
            bool touching);

// Cuts a byte stream into input_event records; a record split between reads is kept whole.
struct EventReader {
    Translator translator;
    evdev::RecordCutter cutter;
};
void feedBytes(EventReader& reader, const void* data, std::size_t size,
               std::vector<Sample>& samples);

}  // namespace evdevtouch
