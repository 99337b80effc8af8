// evdev event translation for evdevtouch; see translate.h for the rules.
#include "translate.h"

#include <algorithm>

#include "plat/touch.h"

namespace evdevtouch {

namespace {

AxisRange orFallback(AxisRange range, AxisRange fallback) {
    return range.maximum > range.minimum ? range : fallback;
}

void setX(Translator& t, std::int32_t raw, AxisRange range) {
    t.x = toQuarterPixels(raw, range, t.config.screenWidth);
    t.haveX = true;
}

void setY(Translator& t, std::int32_t raw, AxisRange range) {
    t.y = toQuarterPixels(raw, range, t.config.screenHeight);
    t.haveY = true;
}

// ABS_MT_SLOT selects the finger that later ABS_MT events describe, and the choice holds across
// reports until another slot event. Other slots still move t.slot, but their positions are
// ignored.
void onAbsolute(Translator& t, const input_event& e) {
    const TranslatorConfig& c = t.config;
    switch (e.code) {
    case ABS_X: setX(t, e.value, c.x); break;
    case ABS_Y: setY(t, e.value, c.y); break;
    case ABS_MT_SLOT: t.slot = e.value; break;
    case ABS_MT_POSITION_X:
        if (t.slot == 0) setX(t, e.value, orFallback(c.mtX, c.x));
        break;
    case ABS_MT_POSITION_Y:
        if (t.slot == 0) setY(t, e.value, orFallback(c.mtY, c.y));
        break;
    case ABS_MT_TRACKING_ID:
        // A tracking id of -1 ends the contact and 0 or more begins one. It counts only without
        // BTN_TOUCH, so that a single source sets touching.
        if (t.slot == 0 && !c.hasBtnTouch) t.touching = e.value >= 0;
        break;
    default: break;
    }
}

// Press, hold and lift give down, then down with previous-down, then previous-down alone; wasDown
// must therefore change only after the flags are built. Until both coordinates are known nothing
// is reported, and wasDown stays as it was.
std::optional<Sample> onReport(Translator& t) {
    if (!t.haveX || !t.haveY) return std::nullopt;
    Sample s;
    s.flags = plat::TouchSampleValidFlag | plat::TouchSampleIsCalibratedFlag;
    if (t.touching) s.flags |= plat::TouchSampleDownFlag;
    if (t.wasDown) s.flags |= plat::TouchSamplePreviousDownFlag;
    s.x = t.x;
    s.y = t.y;
    t.wasDown = t.touching;
    return s;
}

}  // namespace

// For 800 pixels and a range of 0 to 4095, last is 3199: raw 4095 gives 3199 and raw 2048 gives
// 1599, rounded down. The arithmetic is 64-bit because both the span and the product can exceed 32
// bits. An empty range gives 0, which also avoids dividing by zero.
std::int32_t toQuarterPixels(std::int32_t raw, AxisRange range, int pixels) {
    if (pixels <= 0 || range.maximum <= range.minimum) return 0;
    const std::int64_t clamped = std::clamp(raw, range.minimum, range.maximum);
    const std::int64_t span = static_cast<std::int64_t>(range.maximum) - range.minimum;
    const std::int64_t last = static_cast<std::int64_t>(pixels) * 4 - 1;
    return static_cast<std::int32_t>((clamped - range.minimum) * last / span);
}

std::optional<Sample> translateEvent(Translator& t, const input_event& e) {
    if (e.type == EV_SYN && e.code == SYN_DROPPED) {
        t.dropping = true;
        return std::nullopt;
    }
    // The SYN_REPORT that ends the drop yields no sample itself, since the state it would report
    // is incomplete; it only asks the caller for a resync.
    if (t.dropping) {
        if (e.type == EV_SYN && e.code == SYN_REPORT) {
            t.dropping = false;
            t.needsResync = true;
        }
        return std::nullopt;
    }
    switch (e.type) {
    case EV_ABS: onAbsolute(t, e); break;
    case EV_KEY:
        if (e.code == BTN_TOUCH) t.touching = e.value != 0;
        break;
    case EV_SYN:
        if (e.code == SYN_REPORT) return onReport(t);
        break;
    default: break;
    }
    return std::nullopt;
}

// Reports nothing itself: the new state goes out with the next SYN_REPORT. wasDown is left alone
// because it describes the last sample sent, so a lift missed during the drop still shows as
// previous-down without down.
void resync(Translator& t, std::optional<std::int32_t> rawX, std::optional<std::int32_t> rawY,
            bool touching) {
    if (rawX) setX(t, *rawX, t.config.x);
    if (rawY) setY(t, *rawY, t.config.y);
    t.touching = touching;
    t.needsResync = false;
}

// Samples are appended, so the caller clears the vector between reads.
void feedBytes(EventReader& reader, const void* data, std::size_t size,
               std::vector<Sample>& samples) {
    std::vector<input_event> events;
    evdev::cutRecords(reader.cutter, data, size, events);
    for (const input_event& event : events)
        if (auto sample = translateEvent(reader.translator, event)) samples.push_back(*sample);
}

}  // namespace evdevtouch
