// A bare Wayland compositor for tests: one output (320×240) and nothing else, so a client
// finds no toplevel list, no seat and no virtual devices. It listens in $XDG_RUNTIME_DIR and
// prints "ready SOCKET-NAME"; it ends on SIGTERM.
#include <wayland-server.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace {

void outputRelease(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
const struct wl_output_interface outputImplementation = {outputRelease};

void bindOutput(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &wl_output_interface,
                                        static_cast<int>(std::min(version, 3u)), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(r, &outputImplementation, nullptr, nullptr);
    wl_output_send_geometry(r, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "kw", "bare",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, 320, 240, 60000);
    if (version >= 2) wl_output_send_done(r);
}

int quit(int, void* display) {
    wl_display_terminate(static_cast<wl_display*>(display));
    return 0;
}

}  // namespace

int main() {
    wl_display* display = wl_display_create();
    if (!display) return 1;
    const char* name = wl_display_add_socket_auto(display);
    if (!name || !wl_global_create(display, &wl_output_interface, 3, nullptr, bindOutput))
        return 1;
    wl_event_loop* loop = wl_display_get_event_loop(display);
    wl_event_loop_add_signal(loop, SIGTERM, quit, display);
    std::printf("ready %s\n", name);
    std::fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
