// libFuzzer target: the macro file reader (trailer markers, application name, size text,
// record count) and the orientation check, over arbitrary bytes. Every result must stay
// inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "driver/macro_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    tapshim::MacroFileInfo info = tapshim::parseMacroFile(bytes);
    if (info.recordCount * tapshim::kRecordSize > size) std::abort();
    if (info.appName.size() > tapshim::kMaxAppName) std::abort();
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < info.recordCount; ++i)
        sum += tapshim::decodeSample(data + i * tapshim::kRecordSize).x;
    tapshim::isOtherOrientation(info.sizeText, 240, 320);
    return sum == 1 ? 0 : 0;
}
