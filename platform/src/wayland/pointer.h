// Internal: taps through the compositor's virtual pointer (zwlr_virtual_pointer_v1): absolute
// motion over the whole output layout and the left button, as a touch panel's samples become
// pointer input on X.
#pragma once

#include "connection.h"

namespace plat::wayland {

// Moves the pointer to (x, y) of a layout width × height (the screen size) and presses or
// releases the left button there (or only moves, with move). Created on first use; false when
// the compositor lacks the virtual pointer, the point lies outside the layout or the
// connection is lost.
enum class PointerAction { move, press, release };
bool sendPointer(Connection& conn, PointerAction action, int x, int y, int width, int height);

}  // namespace plat::wayland
