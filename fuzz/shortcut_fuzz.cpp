// libFuzzer target: shortcut files (".lnk") as the Start menu reads them, and the quoting of
// a desktop program's arguments. What parses and can be written again reads back the same;
// quoted words split back into themselves. Time per input is printed at the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "input_timing.h"
#include "plat/shortcut.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzztiming::Timed timer(size);
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto shortcut = plat::parseShortcut(bytes)) {
        if (shortcut->target.empty()) std::abort();
        if (auto again = plat::formatShortcut(shortcut->target, shortcut->arguments)) {
            if (again->size() > plat::kMaxShortcutBytes) std::abort();
            auto back = plat::parseShortcut(*again);
            if (!back || back->target != shortcut->target || back->arguments != shortcut->arguments) std::abort();
        }
    }
    if (auto words = plat::splitQuotedWords(bytes)) {
        auto back = plat::splitQuotedWords(plat::quoteWords(*words));
        if (!back || *back != *words) std::abort();
    }
    return 0;
}
