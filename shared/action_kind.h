// The three kinds of assignment every button carries. The assignment of ButtonKeyTable entry e
// and kind k is profile field 3 * (e - 1) + k.
#pragma once

namespace kw {

enum ActionKind : int { press = 0, doubleClick = 1, hold = 2 };

constexpr int profileField(int entry, ActionKind kind) { return 3 * (entry - 1) + kind; }

}  // namespace kw
