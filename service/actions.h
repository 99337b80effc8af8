// The action executor: looks up the assignment of a button and kind in the application profile
// in force (falling back to the default profile unless the profile forbids it) and performs it.
#pragma once
#include <cstdint>

#include "shared/action_kind.h"

namespace kw {

// -1 when no action string was found (the caller then passes the event through); 0 in every
// other case, including a key that is not in ButtonKeyTable and a failed action.
std::int32_t performAction(std::uint32_t key, ActionKind kind);

}  // namespace kw
