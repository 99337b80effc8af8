// libFuzzer target: an evdev device's byte stream cut into records and translated into key
// changes (with the resync a drop asks for), and the registry's EvdevMap and EvdevButtons
// texts. Every reported change flips its key, and a device that ends releases exactly the
// keys still down.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "keymap.h"
#include "keys.h"
#include "records.h"

namespace {

void checkChanges(evdev::KeyState& mirror, const std::vector<evdev::KeyChange>& changes) {
    for (const evdev::KeyChange& c : changes) {
        if (c.code >= KEY_CNT || mirror[c.code] == c.down) std::abort();
        mirror[c.code] = c.down;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        std::u16string text;
        for (std::size_t i = 1; i + 1 < size; i += 2)
            text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        std::vector<std::string> errors;
        evdev::parseKeyMap(text, errors);
        for (const std::u16string& path : evdev::parseDeviceList(text))
            if (path.empty() || path.find(u';') != std::u16string::npos) std::abort();
        return 0;
    }
    // The rest in two reads, cut where the second byte says.
    evdev::RecordCutter cutter;
    evdev::KeyTranslator translator;
    evdev::KeyState mirror;
    std::vector<evdev::KeyChange> changes;
    std::size_t cut = size > 1 ? 2 + data[1] % (size - 1) : 1;
    if (cut > size) cut = size;
    for (auto [from, to] : {std::pair{std::size_t{1}, cut}, std::pair{cut, size}}) {
        std::vector<input_event> records;
        evdev::cutRecords(cutter, data + from, to - from, records);
        for (const input_event& e : records) {
            changes.clear();
            evdev::translateKeyEvent(translator, e, changes);
            if (translator.needsResync) evdev::resyncKeys(translator, {}, changes);
            checkChanges(mirror, changes);
        }
    }
    if (cutter.partial.size() >= sizeof(input_event) || mirror != translator.down) std::abort();
    changes.clear();
    evdev::resyncKeys(translator, {}, changes);
    checkChanges(mirror, changes);
    if (mirror.any()) std::abort();
    return 0;
}
