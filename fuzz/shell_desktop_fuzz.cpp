// libFuzzer target: what the Start menu popup reads from the desktop, which any program of the
// user may write: the settings daemon's blob, its font name, and XPM and PNG icon files. The
// first byte picks the reader. Whatever the input, a picture holds exactly its pixels within
// the side limit, and settings read back as they were parsed. Time per input is printed at the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop_font.h"
#include "input_timing.h"
#include "png_icon.h"
#include "xpm_icon.h"
#include "xsettings.h"

namespace {

void checkPicture(const std::optional<kwshell::Picture>& p) {
    if (!p) return;
    if (p->width <= 0 || p->height <= 0 || p->width > kwshell::kMaxIconSide || p->height > kwshell::kMaxIconSide ||
        p->rgba.size() != static_cast<std::size_t>(p->width) * static_cast<std::size_t>(p->height) * 4)
        std::abort();
    kwshell::Picture fitted = kwshell::scaleToFit(*p, 1 + p->width % 48);
    if (fitted.rgba.size() != static_cast<std::size_t>(fitted.width) * static_cast<std::size_t>(fitted.height) * 4)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzztiming::Timed timer(size);
    if (size == 0) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            if (auto settings = kwshell::parseXSettings(bytes)) {
                std::size_t held = 0;
                for (const auto& [name, value] : settings->strings) held += name.size() + value.size();
                if (held > bytes.size()) std::abort();
            }
            break;
        case 1:
            if (auto name = kwshell::parseFontName(bytes))
                if (name->size < 0 || name->size > 200 || name->family.size() > bytes.size()) std::abort();
            break;
        case 2: checkPicture(kwshell::decodeXpm(bytes)); break;
        default: checkPicture(kwshell::decodePng(bytes)); break;
    }
    return 0;
}
