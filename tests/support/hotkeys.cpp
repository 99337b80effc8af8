/*
 * Counts a window's hot keys by running kwhotkeys and parsing its answer.
 */
#include "support/hotkeys.h"

#include <sstream>
#include <string>

#include "support/process.h"

namespace kwtest {

std::size_t hotKeyCount(std::uint32_t window) {
    Child lister = spawn(binPath("kwhotkeys"), {}, true);
    std::string line = readLineContaining(lister, "OK", 5000);
    waitExit(lister, 5000);
    // "OK window:id:modifiers:vk,..."
    std::stringstream entries(line.size() > 3 ? line.substr(3) : "");
    std::string entry;
    std::size_t count = 0;
    // For window 7, "7:1:2:65,9:1:0:66" counts 1; a bare "OK" or a timeout leaves no entries and
    // gives 0.
    while (std::getline(entries, entry, ','))
        if (std::stoul(entry.substr(0, entry.find(':'))) == window) ++count;
    return count;
}

}  // namespace kwtest
