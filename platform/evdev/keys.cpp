/*
 * Collects key records in t.frame and releases them as changes at SYN_REPORT, with t.down as the
 * state last reported. A drop discards records until its closing SYN_REPORT, then sets needsResync
 * for the caller to answer with resyncKeys.
 */
#include "keys.h"

namespace evdev {

namespace {

void endFrame(KeyTranslator& t, std::vector<KeyChange>& out) {
    for (const KeyChange& c : t.frame) {
        // Compared in order against a state updated on the way: press and release of one key in a
        // frame both go out, a second press does not.
        if (t.down[c.code] == c.down) continue;
        t.down[c.code] = c.down;
        out.push_back(c);
    }
    t.frame.clear();
}

}  // namespace

void translateKeyEvent(KeyTranslator& t, const input_event& e, std::vector<KeyChange>& out) {
    if (e.type == EV_SYN && e.code == SYN_DROPPED) {
        t.frame.clear();
        t.dropping = true;
        return;
    }
    if (t.dropping) {
        if (e.type == EV_SYN && e.code == SYN_REPORT) {
            t.dropping = false;
            t.needsResync = true;
        }
        return;
    }
    if (e.type == EV_SYN && e.code == SYN_REPORT) return endFrame(t, out);
    // Values other than press (1) and release (0) are repeats or nonsense: no change.
    if (e.type == EV_KEY && e.code < KEY_CNT && (e.value == 0 || e.value == 1))
        t.frame.push_back({e.code, e.value == 1});
}

void resyncKeys(KeyTranslator& t, const KeyState& now, std::vector<KeyChange>& out) {
    t.frame.clear();
    KeyState differ = t.down ^ now;
    for (std::size_t code = 0; code < differ.size(); ++code)
        if (differ[code]) out.push_back({static_cast<std::uint16_t>(code), now[code]});
    t.down = now;
    t.needsResync = false;
}

}  // namespace evdev
