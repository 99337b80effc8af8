// Which picture is which button: the tips of the device picture's buttons on both pages
// ("Button 1 — XF86Launch1 (KEY_PROG1)") and the key name beside the Settings page's code.
#pragma once
#include <QString>

#include <cstdint>

namespace kw {

// The name of the key a code stands for, or "no key" in the program's language.
QString keyNameText(std::uint32_t code);
// "Button N — <key name>" for hardware button p (0 to 4) with the code it is bound to now.
QString buttonTip(int p);
// Gives the picture buttons of the pages that exist their tips for the codes bound now.
void refreshButtonTips();

}  // namespace kw
