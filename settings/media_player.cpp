/*
 * Goes through a fixed list of registry keys under the local machine root and, for each one that
 * opens, deletes its Button Map subkey and creates it anew. Nothing is reported to the caller.
 */
#include "settings/media_player.h"

#include "plat/registry.h"

#include <array>
#include <string>
#include <string_view>

namespace kw {

namespace {
constexpr std::array<std::u16string_view, 4> kPlayerKeys = {
    u"Software\\Microsoft\\Windows Media Player",
    u"Software\\Microsoft\\Windows Media Player 8",
    u"Software\\Microsoft\\Windows Media Player 8.5",
    u"Software\\Microsoft\\Windows Media Player 9",
};
}  // namespace

void resetMediaPlayerButtons() {
    for (std::u16string_view product : kPlayerKeys) {
        plat::RegKey key;
        // Skipping here keeps the create below from making keys for a player that is not there.
        if (!plat::regOpenKey(plat::RegRoot::localMachine, product, key)) continue;
        std::u16string buttonMap = std::u16string(product) + u"\\Button Map";
        plat::regDeleteKey(plat::RegRoot::localMachine, buttonMap);
        plat::RegKey created;
        if (plat::regCreateKey(plat::RegRoot::localMachine, buttonMap, created)) {
            plat::regCloseKey(created);
        }
        plat::regCloseKey(key);
    }
}

}  // namespace kw
