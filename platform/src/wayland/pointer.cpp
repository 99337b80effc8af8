/*
 * Turns taps and mouse motion into requests on one virtual pointer that is kept in the Connection.
 * Each public function gets it through pointerOf, which creates it when needed, then queues its
 * requests and flushes them. Motion and button share this device, so a button sent alone acts
 * where the last motion left the pointer.
 */
#include "pointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace plat::wayland {

namespace {

// The virtual pointer, made on first use; null without one.
zwlr_virtual_pointer_v1* pointerOf(Connection& conn) {
    if (!isConnected(conn)) return nullptr;
    // Manager and pointer stay in conn for later calls; a bind that gave null is tried again at
    // the next call.
    if (!conn.pointerManager)
        conn.pointerManager = reinterpret_cast<zwlr_virtual_pointer_manager_v1*>(
            bindGlobal(conn, zwlr_virtual_pointer_manager_v1_interface, 1));
    if (!conn.pointerManager) return nullptr;
    if (!conn.pointer)
        conn.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(conn.pointerManager,
                                                                              conn.seat);
    return conn.pointer;
}

void button(zwlr_virtual_pointer_v1* pointer, std::uint32_t time, bool down) {
    zwlr_virtual_pointer_v1_button(
        pointer, time, BTN_LEFT,
        down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

// The frame groups the requests before it, so that a motion and its button count as one event.
bool endFrame(Connection& conn, zwlr_virtual_pointer_v1* pointer) {
    zwlr_virtual_pointer_v1_frame(pointer);
    return flushSession(conn);
}

}  // namespace

bool preparePointer(Connection& conn) {
    zwlr_virtual_pointer_v1* pointer = pointerOf(conn);
    return pointer && flushSession(conn);
}

bool sendPointer(Connection& conn, PointerAction action, int x, int y, int width, int height) {
    // For a width of 1920, x = 1919 passes and 1920 is refused. Negative values must stop here,
    // before the casts turn them into huge unsigned ones.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x >= width || y >= height) return false;
    zwlr_virtual_pointer_v1* pointer = pointerOf(conn);
    if (!pointer) return false;
    std::uint32_t time = eventTimeMs();
    zwlr_virtual_pointer_v1_motion_absolute(pointer, time, static_cast<std::uint32_t>(x),
                                            static_cast<std::uint32_t>(y),
                                            static_cast<std::uint32_t>(width),
                                            static_cast<std::uint32_t>(height));
    if (action != PointerAction::move) button(pointer, time, action == PointerAction::press);
    return endFrame(conn, pointer);
}

bool movePointerBy(Connection& conn, int dx, int dy) {
    zwlr_virtual_pointer_v1* pointer = pointerOf(conn);
    if (!pointer) return false;
    // The protocol takes 24.8 fixed point: a dx of 3 travels as 768.
    zwlr_virtual_pointer_v1_motion(pointer, eventTimeMs(), wl_fixed_from_int(dx), wl_fixed_from_int(dy));
    return endFrame(conn, pointer);
}

bool sendPointerButton(Connection& conn, bool down) {
    zwlr_virtual_pointer_v1* pointer = pointerOf(conn);
    if (!pointer) return false;
    button(pointer, eventTimeMs(), down);
    return endFrame(conn, pointer);
}

}  // namespace plat::wayland
