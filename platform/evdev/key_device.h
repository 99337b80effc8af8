// An input device node whose keys are buttons: opening it exclusively, reading its records
// into key changes, and letting it go. The translation itself is in keys.cpp.
#pragma once
#include <string>
#include <vector>

#include "keys.h"
#include "records.h"

namespace evdev {

struct KeyDevice {
    std::string path;      // host path
    int fd = -1;           // -1 while not open
    bool grabbed = false;  // a real device, taken with EVIOCGRAB; its key state can be asked
    RecordCutter cutter;
    KeyTranslator translator;
};

// Opens the node read-only and non-blocking. A character device is taken exclusively
// (EVIOCGRAB) and the keys held at this moment are reported down; a FIFO stands in for a
// device node (tests, recorded streams). Anything else, a regular file among them, is
// refused. false with a message in error.
bool openKeyDevice(KeyDevice& device, std::vector<KeyChange>& out, std::string& error);

enum class ReadResult { read, ended };

// Reads the records waiting and reports their key changes. ended: the device is gone (end of
// file, the node unplugged, or a read error); the caller closes it.
ReadResult readKeyDevice(KeyDevice& device, std::vector<KeyChange>& out);

// Closes the node, which releases the grab. Keys still down are reported released, and a
// record cut short by the end of the stream is forgotten.
void closeKeyDevice(KeyDevice& device, std::vector<KeyChange>& out);

}  // namespace evdev
