// Native Wayland probe for end-to-end tests: an xdg-shell toplevel with a given title and
// app_id that prints one line per input event it receives, so tests see exactly what reached
// a Wayland application (the Wayland sibling of kwprobe).
//
//   kwwlprobe [TITLE [APP_ID [desktop|panel]]]
//
// With a role the window is part of a Plasma shell (org_kde_plasma_shell): "desktop" the
// desktop, kept from the task bar and the switcher as Plasma's shell asks; "panel" a bare
// panel (exit status 2 where the compositor lacks the protocol).
//
// Lines: "ready WIDTHxHEIGHT", "size WIDTHxHEIGHT" (a later resize), "focus in|out", "key press|release KEYSYM MODS t=USEC" (MODS:
// the depressed modifier mask in hex), "pointer in|out", "motion X Y t=USEC", "button
// press|release N X Y t=USEC" (N as on X: 1 left, 2 middle, 3 right), "state activated=0|1
// fullscreen=0|1" when the compositor changes either, "close" (the probe then exits 0).
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "plasma-shell-client.h"
#include "xdg-shell-client.h"

namespace {

// Opens one xdg-shell window and turns the Wayland events it receives into lines on stdout, with
// input stamped in microseconds of the monotonic clock. main binds the globals, sets up the window
// and dispatches events; the listeners share one Probe passed as their user data. A toplevel
// configure just records the wanted size and states, and the surface configure that follows
// acknowledges them, attaches a buffer if needed and commits. Size and state changes are printed
// only after main has set ready, which follows the first buffer and a further round trip.
long long nowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole microseconds, rounded down: 5 s and 1500 ns give 5000001.
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

// Lives on main's stack for the whole run. The next fields hold what a configure asked for until
// surfaceConfigure takes them over.
struct Probe {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    org_kde_plasma_shell* shell = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keyState = nullptr;
    // Just the depressed mask from the last modifiers event, kept for printing; latched and locked
    // modifiers go into keyState alone.
    std::uint32_t mods = 0;
    int width = 0, height = 0;          // size of the buffer shown
    int nextWidth = 0, nextHeight = 0;  // size the compositor asked for
    bool activated = false, fullscreen = false;
    bool nextActivated = false, nextFullscreen = false;
    bool ready = false, closed = false;
    double x = 0, y = 0;
};

// The compositor may read a buffer until it releases it, so a buffer replaced by a resize is
// destroyed here and not at the time of the resize.
void bufferRelease(void*, wl_buffer* buffer) { wl_buffer_destroy(buffer); }
const wl_buffer_listener bufferListener = {bufferRelease};

// A grey buffer of the given size in shared memory; null when memory is short.
wl_buffer* makeBuffer(Probe& p, int width, int height) {
    // Four bytes a pixel: 200×200 gives a stride of 800 and 160000 bytes.
    int stride = width * 4;
    size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    int fd = memfd_create("kwwlprobe", MFD_CLOEXEC);
    // A new memfd is empty, so it must be given its size before it is mapped or shared.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (fd >= 0) close(fd);
        return nullptr;
    }
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // If the mapping fails the buffer is still made; its memory then stays zero and shows black
    // instead of grey.
    if (pixels != MAP_FAILED) {
        std::memset(pixels, 0x80, size);
        munmap(pixels, size);
    }
    wl_shm_pool* pool = wl_shm_create_pool(p.shm, fd, static_cast<std::int32_t>(size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and the library sends its own duplicate of the
    // descriptor, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(buffer, &bufferListener, nullptr);
    return buffer;
}

// A client that does not answer pings may be treated as hung by the compositor.
void wmPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener wmBaseListener = {wmPing};

void toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                       wl_array* states) {
    Probe& p = *static_cast<Probe*>(data);
    p.nextWidth = width;
    p.nextHeight = height;
    // The array lists the states that are on, so one missing from it is off and both flags start
    // again from false.
    p.nextActivated = p.nextFullscreen = false;
    const std::uint32_t* s = static_cast<const std::uint32_t*>(states->data);
    // The array's size is in bytes: 8 bytes hold two states.
    for (size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        if (s[i] == XDG_TOPLEVEL_STATE_ACTIVATED) p.nextActivated = true;
        if (s[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) p.nextFullscreen = true;
    }
}

void toplevelClose(void* data, xdg_toplevel*) {
    // Only a flag: main's loop ends once the current dispatch returns.
    static_cast<Probe*>(data)->closed = true;
    std::printf("close\n");
}

// These two events belong to later versions than the version 1 bound here; the handlers just fill
// the listener's slots.
void toplevelConfigureBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void toplevelWmCapabilities(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener toplevelListener = {toplevelConfigure, toplevelClose,
                                                toplevelConfigureBounds, toplevelWmCapabilities};

void surfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    Probe& p = *static_cast<Probe*>(data);
    // The acknowledgement has to precede the commit below, which is what puts the acknowledged
    // state into effect.
    xdg_surface_ack_configure(surface, serial);
    // Zero leaves a dimension to the client. A request for 0×0 becomes 200×200, and 640×0 becomes
    // 640×200.
    int width = p.nextWidth > 0 ? p.nextWidth : 200;
    int height = p.nextHeight > 0 ? p.nextHeight : 200;
    if (width != p.width || height != p.height || !p.ready) {
        // On failure the old size stays recorded, so the next configure tries again even if it
        // asks for the same size.
        if (wl_buffer* buffer = makeBuffer(p, width, height)) {
            wl_surface_attach(p.surface, buffer, 0, 0);
            wl_surface_damage(p.surface, 0, 0, width, height);
            // A width above zero also tells main that the first buffer has been attached.
            p.width = width;
            p.height = height;
            if (p.ready) std::printf("size %dx%d\n", width, height);
        }
    }
    // Committed even when no buffer changed, since the acknowledgement needs a commit to take
    // effect.
    wl_surface_commit(p.surface);
    if (p.ready && (p.nextActivated != p.activated || p.nextFullscreen != p.fullscreen))
        std::printf("state activated=%d fullscreen=%d\n", p.nextActivated, p.nextFullscreen);
    // Updated before ready as well, so the state the window starts with is not reported later as a
    // change.
    p.activated = p.nextActivated;
    p.fullscreen = p.nextFullscreen;
}
const xdg_surface_listener surfaceListener = {surfaceConfigure};

void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                    std::uint32_t size) {
    Probe& p = *static_cast<Probe*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            // The text ends with a NUL inside size; new_from_buffer takes the length without it.
            xkb_keymap* keymap = xkb_keymap_new_from_buffer(
                p.xkb, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
                XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
            // A keymap that does not compile leaves the previous one in use.
            if (keymap) {
                if (p.keyState) xkb_state_unref(p.keyState);
                if (p.keymap) xkb_keymap_unref(p.keymap);
                p.keymap = keymap;
                p.keyState = xkb_state_new(keymap);
            }
        }
    }
    // The descriptor belongs to the client once received, so it is closed even when the format is
    // unknown or mapping failed.
    close(fd);
}

void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
    std::printf("focus in\n");
}
void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) { std::printf("focus out\n"); }

void keyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                 std::uint32_t state) {
    Probe& p = *static_cast<Probe*>(data);
    // Printed as it stands when there is no keymap yet or the key has no symbol.
    char name[64] = "NoSymbol";
    if (p.keyState) {
        // Wayland sends evdev codes; XKB counts from 8.
        xkb_keysym_t sym = xkb_state_key_get_one_sym(p.keyState, key + 8);
        if (sym != XKB_KEY_NoSymbol) xkb_keysym_get_name(sym, name, sizeof(name));
    }
    // The mask is the one left by the last modifiers event, so a modifier's own press need not
    // show its bit yet.
    std::printf("key %s %s 0x%x t=%lld\n",
                state == WL_KEYBOARD_KEY_STATE_PRESSED ? "press" : "release", name, p.mods,
                nowUs());
}

void keyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                       std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    Probe& p = *static_cast<Probe*>(data);
    p.mods = depressed;
    // The group goes in as the locked layout. Locked modifiers count here too: Caps Lock changes
    // key names without showing in the printed mask.
    if (p.keyState) xkb_state_update_mask(p.keyState, depressed, latched, locked, 0, 0, group);
}

void keyboardRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener keyboardListener = {keyboardKeymap, keyboardEnter,     keyboardLeave,
                                               keyboardKey,    keyboardModifiers, keyboardRepeatInfo};

void pointerEnter(void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    Probe& p = *static_cast<Probe*>(data);
    // Stored so that a button pressed before any motion still reports where the pointer is.
    p.x = wl_fixed_to_double(x);
    p.y = wl_fixed_to_double(y);
    std::printf("pointer in\n");
}
void pointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) { std::printf("pointer out\n"); }

void pointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    Probe& p = *static_cast<Probe*>(data);
    p.x = wl_fixed_to_double(x);
    p.y = wl_fixed_to_double(y);
    // Positions are relative to the surface and lose their fraction: 12.75 prints as 12.
    std::printf("motion %d %d t=%lld\n", static_cast<int>(p.x), static_cast<int>(p.y), nowUs());
}

void pointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                   std::uint32_t state) {
    Probe& p = *static_cast<Probe*>(data);
    // A button other than these three is reported as 0.
    int n = button == BTN_LEFT ? 1 : button == BTN_MIDDLE ? 2 : button == BTN_RIGHT ? 3 : 0;
    std::printf("button %s %d %d %d t=%lld\n",
                state == WL_POINTER_BUTTON_STATE_PRESSED ? "press" : "release", n,
                static_cast<int>(p.x), static_cast<int>(p.y), nowUs());
}

// Scrolling is not reported, but libwayland aborts on an event whose listener slot is null, so the
// events possible at seat version 5 need handlers.
void pointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void pointerFrame(void*, wl_pointer*) {}
void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

const wl_pointer_listener pointerListener = {pointerEnter,      pointerLeave,    pointerMotion,
                                             pointerButton,     pointerAxis,     pointerFrame,
                                             pointerAxisSource, pointerAxisStop, pointerAxisDiscrete};

void seatCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    Probe& p = *static_cast<Probe*>(data);
    // Capabilities can change while running. Comparing them with what is held keeps a repeated
    // event from creating a second keyboard or pointer, and a device that returns gets a new
    // object.
    bool wantKeyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
    bool wantPointer = caps & WL_SEAT_CAPABILITY_POINTER;
    if (wantKeyboard && !p.keyboard) {
        p.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(p.keyboard, &keyboardListener, &p);
    } else if (!wantKeyboard && p.keyboard) {
        wl_keyboard_release(p.keyboard);
        p.keyboard = nullptr;
    }
    if (wantPointer && !p.pointer) {
        p.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(p.pointer, &pointerListener, &p);
    } else if (!wantPointer && p.pointer) {
        wl_pointer_release(p.pointer);
        p.pointer = nullptr;
    }
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {seatCapabilities, seatName};

void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
    Probe& p = *static_cast<Probe*>(data);
    // Binding above the offered version is a protocol error, so the lower one is used: an offer of
    // 3 against our 4 binds 3.
    auto bind = [&](const wl_interface* iface, std::uint32_t ours) {
        return wl_registry_bind(registry, name, iface, version < ours ? version : ours);
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        p.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        p.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        p.wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
    else if (std::strcmp(interface, org_kde_plasma_shell_interface.name) == 0)
        p.shell = static_cast<org_kde_plasma_shell*>(bind(&org_kde_plasma_shell_interface, 5));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !p.seat) {
        // Just the first seat is used. Its listener is added at once, before the capabilities
        // event can be dispatched.
        p.seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
        wl_seat_add_listener(p.seat, &seatListener, &p);
    }
}
void registryGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

}  // namespace

int main(int argc, char** argv) {
    // Line buffering hands each line to the reading test at once, even through a pipe; it must be
    // set before the first output.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* title = argc > 1 ? argv[1] : "kwProbe";
    const char* appId = argc > 2 ? argv[2] : "kwProbe";
    std::string role = argc > 3 ? argv[3] : "";
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "kwwlprobe: no Wayland compositor\n");
        return 2;
    }
    Probe p;
    p.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &p);
    // Globals are announced during this round trip, so the pointers checked below are filled in by
    // the time it returns.
    wl_display_roundtrip(display);
    if (!p.compositor || !p.shm || !p.wmBase || !p.xkb) {
        std::fprintf(stderr, "kwwlprobe: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 2;
    }
    xdg_wm_base_add_listener(p.wmBase, &wmBaseListener, &p);
    p.surface = wl_compositor_create_surface(p.compositor);
    p.xdgSurface = xdg_wm_base_get_xdg_surface(p.wmBase, p.surface);
    xdg_surface_add_listener(p.xdgSurface, &surfaceListener, &p);
    p.toplevel = xdg_surface_get_toplevel(p.xdgSurface);
    xdg_toplevel_add_listener(p.toplevel, &toplevelListener, &p);
    xdg_toplevel_set_title(p.toplevel, title);
    xdg_toplevel_set_app_id(p.toplevel, appId);
    if (!role.empty()) {
        if (!p.shell || (role != "desktop" && role != "panel")) {
            std::fprintf(stderr, "kwwlprobe: no org_kde_plasma_shell, or no role %s\n", role.c_str());
            return 2;
        }
        // The role is set before the first commit, so the compositor knows it when the window is
        // mapped.
        org_kde_plasma_surface* part = org_kde_plasma_shell_get_surface(p.shell, p.surface);
        if (role == "panel") {
            org_kde_plasma_surface_set_role(part, ORG_KDE_PLASMA_SURFACE_ROLE_PANEL);
        } else {
            org_kde_plasma_surface_set_role(part, ORG_KDE_PLASMA_SURFACE_ROLE_DESKTOP);
            org_kde_plasma_surface_set_skip_taskbar(part, 1);
            // The object has the version the shell was bound at, and sending a request newer than
            // that would be a protocol error that ends the connection.
            if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(part)) >=
                ORG_KDE_PLASMA_SURFACE_SET_SKIP_SWITCHER_SINCE_VERSION)
                org_kde_plasma_surface_set_skip_switcher(part, 1);
        }
    }
    // This commit has no buffer on purpose: xdg-shell forbids attaching one before the first
    // configure, which this commit asks for.
    wl_surface_commit(p.surface);

    // The first configure maps the window with a buffer; the next round trip makes sure the
    // compositor has taken it before the test hears "ready".
    while (!p.ready) {
        if (wl_display_dispatch(display) < 0) return 1;
        if (p.width > 0) {
            if (wl_display_roundtrip(display) < 0) return 1;
            // Set after the round trip, so a resize arriving during it shows up in the ready line
            // and not as a separate size line.
            p.ready = true;
            std::printf("ready %dx%d\n", p.width, p.height);
        }
    }
    // A close request ends this with status 0, a lost connection with 1.
    while (!p.closed)
        if (wl_display_dispatch(display) < 0) return 1;
    return 0;
}
