/*
 * Queues incoming bytes behind the leftover of the previous call and copies out whole records from
 * the front.
 */
#include "records.h"

#include <cstring>

namespace evdev {

void cutRecords(RecordCutter& cutter, const void* data, std::size_t size,
                std::vector<input_event>& out) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    cutter.partial.insert(cutter.partial.end(), bytes, bytes + size);
    std::size_t used = 0;
    while (cutter.partial.size() - used >= sizeof(input_event)) {
        input_event event;
        // Copied bytewise, since the buffer holds plain bytes. With 24-byte records, 30 bytes give
        // one record and leave 6.
        std::memcpy(&event, cutter.partial.data() + used, sizeof event);
        out.push_back(event);
        used += sizeof event;
    }
    cutter.partial.erase(cutter.partial.begin(),
                         cutter.partial.begin() + static_cast<std::ptrdiff_t>(used));
}

}  // namespace evdev
