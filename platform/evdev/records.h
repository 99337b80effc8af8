// Cutting an evdev byte stream into input_event records. A device node hands out whole
// records, but a pipe standing in for one (and a recorded stream) may split them anywhere.
#pragma once
#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace evdev {

struct RecordCutter {
    std::vector<std::uint8_t> partial;  // the start of a record not yet whole
};

// Appends every record completed by these bytes to out; the rest waits for the next call.
void cutRecords(RecordCutter& cutter, const void* data, std::size_t size,
                std::vector<input_event>& out);

}  // namespace evdev
