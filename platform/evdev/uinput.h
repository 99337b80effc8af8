// A key device of our own made through uinput: keys of the grabbed button devices that nobody
// holds go on through it, so the compositor sees them as a real keyboard's keys (its own
// layout, its own auto-repeat). The records are encoded here (uinputKeyRecords, pure); the
// node is set up as a keyboard that has every key.
#pragma once
#include <linux/input.h>

#include <cstdint>
#include <string>
#include <vector>

namespace evdev {

inline constexpr const char* kDefaultUinputPath = "/dev/uinput";

// The records that make an evdev key go down or up: the key, then SYN_REPORT. Empty for a
// code beyond KEY_MAX. The time stays 0: the kernel stamps what a uinput device reports.
std::vector<input_event> uinputKeyRecords(std::uint16_t code, bool down);

struct UinputDevice {
    std::string path;
    int fd = -1;
    bool created = false;  // a uinput node: the device exists in the kernel while open
};

// Opens path for writing without waiting. A character device is set up as the keyboard
// "keyWarden buttons" (every key, no other event); a FIFO stands in for it in tests and gets
// the records only. Anything else, a regular file among them, is refused. false with the
// reason in error.
bool openUinput(UinputDevice& device, std::string& error);
// Writes one key change; false when the device is not open or the write fails.
bool writeUinputKey(UinputDevice& device, std::uint16_t code, bool down);
// Removes the device (its keys still down go up with it) and closes the node.
void closeUinput(UinputDevice& device);

}  // namespace evdev
