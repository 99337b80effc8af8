// Hot-key registration of the button codes: the modifier rule, the hx4000 extra codes and the
// calls into the platform's hot-key broker.
#include "shared/hotkeys.h"

#include "plat/keys.h"
#include "plat/process.h"

namespace kw {

ButtonKeyTable buttonKeyTable;
bool isHx4000 = false;

void initButtonKeyTable(std::size_t length) {
    buttonKeyTable = ButtonKeyTable{};
    buttonKeyTable.length = length <= buttonKeyTable.codes.size() ? length : buttonKeyTable.codes.size();
}

std::uint32_t hotKeyModifiers(std::uint32_t code) {
    if (code == plat::VK_RETURN) return plat::MOD_KEYUP;
    if (code >= plat::VK_F1) return plat::MOD_WIN;
    return 0;
}

std::vector<std::uint32_t> hotKeyCodes(const ButtonKeyTable& table, bool hx4000) {
    std::vector<std::uint32_t> codes;
    for (std::size_t i = 0; i < table.length && i < table.codes.size(); ++i) {
        std::uint32_t code = table.codes[i];
        if (code == 0) continue;
        codes.push_back(code);
        // The test is on the code, not on the entry: a remapped button 5 set to 0xC1 gets
        // 0xCA as well.
        if (hx4000 && code >= 0xC1 && code <= 0xC4) codes.push_back(code - 0xC1 + 0xCA);
    }
    return codes;
}

void setHotKey(plat::UnregisterFunc1Proc unregisterFunc1, std::uint32_t code,
               plat::Window window, bool registerKey) {
    std::uint32_t modifiers = hotKeyModifiers(code);
    if (unregisterFunc1 != nullptr) unregisterFunc1(modifiers, code);
    if (registerKey)
        plat::registerHotKey(window, code, modifiers, code);
    else
        plat::unregisterHotKey(window, code);
}

void setAllHotKeys(plat::Window window, bool registerKey) {
    plat::Module coredll = plat::loadLibrary(u"coredll.dll");
    if (coredll == nullptr) return;
    auto unregisterFunc1 = reinterpret_cast<plat::UnregisterFunc1Proc>(
        plat::getProcAddress(coredll, "UnregisterFunc1"));
    for (std::uint32_t code : hotKeyCodes(buttonKeyTable, isHx4000))
        setHotKey(unregisterFunc1, code, window, registerKey);
    plat::freeLibrary(coredll);
}

}  // namespace kw
