// Translation of an input device's key records into key changes. Pure: records come in as
// values and changes go out as values, so recorded streams can be replayed.
//
// Records between two SYN_REPORTs form one frame; its key changes are reported when the
// SYN_REPORT arrives, each only if it changes the key's state. Auto-repeat (value 2) is no
// change: holders sample the key state themselves. After SYN_DROPPED the frame so far and
// everything up to the next SYN_REPORT are dropped; the caller then gives the device's real
// key state to resyncKeys, which reports the differences.
#pragma once
#include <linux/input.h>

#include <bitset>
#include <cstdint>
#include <vector>

namespace evdev {

using KeyState = std::bitset<KEY_CNT>;

struct KeyChange {
    std::uint16_t code = 0;  // evdev key code
    bool down = false;
};

struct KeyTranslator {
    KeyState down;                 // as last reported
    std::vector<KeyChange> frame;  // changes of the frame not yet ended
    bool dropping = false;
    bool needsResync = false;  // set when a drop ended; cleared by resyncKeys
};

void translateKeyEvent(KeyTranslator& t, const input_event& event, std::vector<KeyChange>& out);

// Takes now as the keys' state, reporting every key whose state differs from the last report.
void resyncKeys(KeyTranslator& t, const KeyState& now, std::vector<KeyChange>& out);

}  // namespace evdev
