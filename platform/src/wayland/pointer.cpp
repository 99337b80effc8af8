#include "pointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cerrno>
#include <ctime>

#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace plat::wayland {

namespace {

std::uint32_t nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

}  // namespace

bool sendPointer(Connection& conn, PointerAction action, int x, int y, int width, int height) {
    if (!isConnected(conn) || !conn.pointerManager) return false;
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x >= width || y >= height) return false;
    if (!conn.pointer)
        conn.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(conn.pointerManager,
                                                                              conn.seat);
    std::uint32_t time = nowMs();
    zwlr_virtual_pointer_v1_motion_absolute(conn.pointer, time, static_cast<std::uint32_t>(x),
                                            static_cast<std::uint32_t>(y),
                                            static_cast<std::uint32_t>(width),
                                            static_cast<std::uint32_t>(height));
    if (action != PointerAction::move)
        zwlr_virtual_pointer_v1_button(conn.pointer, time, BTN_LEFT,
                                       action == PointerAction::press
                                           ? WL_POINTER_BUTTON_STATE_PRESSED
                                           : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(conn.pointer);
    return wl_display_flush(conn.display) >= 0 || errno == EAGAIN;
}

}  // namespace plat::wayland
