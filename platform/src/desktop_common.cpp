/*
 * Cuts UTF-16 text to a length and names a running process's program, for the session backends to
 * share.
 */
#include "desktop_common.h"

#include "plat/text.h"
#include "process_facts.h"

namespace plat {

std::u16string cutText(std::u16string text, std::size_t maxChars) {
    if (text.size() <= maxChars) return text;
    text.resize(maxChars);
    // A high surrogate left at the end has lost its partner, so the result may be one unit shorter
    // than maxChars.
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    return text;
}

std::u16string processModuleFileName(std::uint32_t processId) {
    return fromUtf8(programIdentity(readProcessFacts(processId)));
}

}  // namespace plat
