// Internal: taps through the compositor's virtual pointer (zwlr_virtual_pointer_v1): absolute
// motion over the whole output layout, relative motion and the left button, as a touch
// panel's samples and mouse_event become pointer input on X.
#pragma once

#include "connection.h"

namespace plat::wayland {

// Makes the virtual pointer now, so that the seat has a pointer before the first tap: a client
// asks for its pointer only when the seat gets one, and would miss a tap sent with it. False
// without a virtual pointer.
bool preparePointer(Connection& conn);
// Moves the pointer to (x, y) of a layout width × height (the screen size) and presses or
// releases the left button there (or only moves, with move). Created on first use; false when
// the compositor lacks the virtual pointer, the point lies outside the layout or the
// connection is lost.
enum class PointerAction { move, press, release };
bool sendPointer(Connection& conn, PointerAction action, int x, int y, int width, int height);
// Moves the pointer by (dx, dy) from where it is.
bool movePointerBy(Connection& conn, int dx, int dy);
// Presses or releases the left button where the pointer is.
bool sendPointerButton(Connection& conn, bool down);

}  // namespace plat::wayland
