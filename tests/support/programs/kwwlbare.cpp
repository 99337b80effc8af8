// A bare Wayland compositor for tests: one output (320×240) and nothing else, so a client
// finds no toplevel list, no seat and no virtual devices. It listens in $XDG_RUNTIME_DIR and
// prints "ready SOCKET-NAME"; it ends on SIGTERM.
//   --output-management  also offers output management with the output as its one enabled
//                        head: an applied configuration turns the output (wl_output and the
//                        head report the new transform) or is refused.
//   --fixed-panel        with it: a panel that cannot turn, which refuses every transform
//                        but normal.
#include <wayland-server.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "wlr-output-management-unstable-v1-server.h"

namespace {

// Runs a Wayland display around one global record: the current transform, a configuration serial,
// and the bound outputs and managers to notify. main registers the globals, and libwayland then
// calls the bind functions and request handlers from its event loop, on one thread, so nothing is
// locked. A configuration gathers requests and is judged once, by apply or test; an accepted apply
// with a different transform goes through turn, which updates the record and tells the listed
// resources. Resources refer to one another through user data, and their destructors clear those
// links in whichever order they die.
constexpr int kWidth = 320, kHeight = 240, kRefresh = 60000;

struct Compositor {
    int transform = WL_OUTPUT_TRANSFORM_NORMAL;
    std::uint32_t serial = 1;  // of the current output configuration
    // Read only by acceptable, which is reached through a configuration, so the option has no
    // effect unless output management is offered too.
    bool fixedPanel = false;
    std::vector<wl_resource*> outputs;
    std::vector<wl_resource*> managers;  // each manager's one head is its user data
};
Compositor compositor;

// Called from resource destructors, so that turn does not send events to a resource already freed.
void forget(std::vector<wl_resource*>& list, wl_resource* r) { std::erase(list, r); }

// --- wl_output ---

void outputRelease(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
const struct wl_output_interface outputImplementation = {outputRelease};

// Sent on bind and again on a turn. A turn needs no new mode event, because the mode is in
// unrotated pixels: at a quarter turn it stays 320×240 and the client swaps the sides itself.
void sendGeometry(wl_resource* r) {
    wl_output_send_geometry(r, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "kw", "bare",
                            compositor.transform);
}

void bindOutput(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &wl_output_interface,
                                        static_cast<int>(std::min(version, 3u)), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    // The destructor runs on release and also when the client disconnects, so the list needs no
    // other upkeep.
    wl_resource_set_implementation(r, &outputImplementation, nullptr,
                                   [](wl_resource* o) { forget(compositor.outputs, o); });
    compositor.outputs.push_back(r);
    sendGeometry(r);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, kWidth, kHeight, kRefresh);
    // The done event came with version 2; a client bound at version 1 would not know it.
    if (version >= 2) wl_output_send_done(r);
}

// --- output management: the manager, its head and the head's one mode ---

wl_resource* headOf(wl_resource* manager) {
    return static_cast<wl_resource*>(wl_resource_get_user_data(manager));
}

// The manager must already have its implementation set: setting it later would overwrite its user
// data, where this stores the head.
void announceHead(wl_client* client, wl_resource* manager) {
    int version = wl_resource_get_version(manager);
    // Id 0 lets the server pick the id, since the client learns of these objects from events
    // instead of naming them in a request.
    wl_resource* head = wl_resource_create(client, &zwlr_output_head_v1_interface, version, 0);
    wl_resource* mode = wl_resource_create(client, &zwlr_output_mode_v1_interface, version, 0);
    if (!head || !mode) {
        wl_client_post_no_memory(client);
        return;
    }
    // A head the client lets go of is no longer told about changes.
    wl_resource_set_implementation(head, nullptr, manager, [](wl_resource* h) {
        // Manager and head point at each other and either may go first. A null manager means its
        // destructor has already run and cleared this link.
        auto* m = static_cast<wl_resource*>(wl_resource_get_user_data(h));
        if (m && headOf(m) == h) wl_resource_set_user_data(m, nullptr);
    });
    // At versions 1 and 2, the highest offered here, heads and modes have no requests, so there
    // are no handlers to supply.
    wl_resource_set_implementation(mode, nullptr, nullptr, nullptr);
    wl_resource_set_user_data(manager, head);
    // The order matters: the client must hear of the head before events arrive on it, and of the
    // mode before current_mode refers to it. The closing done ends the batch and gives the serial
    // that a configuration has to quote.
    zwlr_output_manager_v1_send_head(manager, head);
    zwlr_output_head_v1_send_name(head, "BARE-1");
    zwlr_output_head_v1_send_description(head, "kw bare");
    zwlr_output_head_v1_send_physical_size(head, 0, 0);
    zwlr_output_head_v1_send_mode(head, mode);
    zwlr_output_mode_v1_send_size(mode, kWidth, kHeight);
    zwlr_output_mode_v1_send_refresh(mode, kRefresh);
    zwlr_output_mode_v1_send_preferred(mode);
    zwlr_output_head_v1_send_enabled(head, 1);
    zwlr_output_head_v1_send_current_mode(head, mode);
    zwlr_output_head_v1_send_position(head, 0, 0);
    zwlr_output_head_v1_send_transform(head, compositor.transform);
    zwlr_output_head_v1_send_scale(head, wl_fixed_from_int(1));
    zwlr_output_manager_v1_send_done(manager, compositor.serial);
}

// A new transform, told to every output and head; the configuration serial moves on.
void turn(int transform) {
    // Both values change before anything is sent, because sendGeometry reads the transform from
    // the record and done carries the serial. A configuration quoting serial 1 is out of date once
    // this makes it 2.
    compositor.transform = transform;
    ++compositor.serial;
    for (wl_resource* o : compositor.outputs) {
        sendGeometry(o);
        if (wl_resource_get_version(o) >= 2) wl_output_send_done(o);
    }
    for (wl_resource* m : compositor.managers) {
        // A manager without a head still gets the done below, as it needs the new serial.
        if (wl_resource* head = headOf(m)) zwlr_output_head_v1_send_transform(head, transform);
        zwlr_output_manager_v1_send_done(m, compositor.serial);
    }
}

// --- configurations ---

struct Configuration {
    // The serial the client quoted at creation, compared with the current one when the
    // configuration is applied or tested.
    std::uint32_t serial = 0;
    // Set by enabling and by disabling alike, so true here with enabled false means the client
    // asked to switch the output off.
    bool headNamed = false;
    bool enabled = false;
    bool acceptable = true;  // false once a request asked for what the output cannot do
    int transform = -1;      // unset: as it is
    // Set by test as well as apply: a client that tests first needs a second configuration to
    // apply.
    bool used = false;
    // Not owned; kept so that the configuration's destructor can cut the link back to itself.
    wl_resource* configHead = nullptr;
};

// Of a configuration or of its configuration head (null once the configuration is gone).
Configuration* configurationOf(wl_resource* r) {
    return static_cast<Configuration*>(wl_resource_get_user_data(r));
}

void setMode(wl_client*, wl_resource*, wl_resource*) {}  // the head's only mode
void setCustomMode(wl_client*, wl_resource* r, std::int32_t width, std::int32_t height,
                   std::int32_t) {
    // An unsupported size is no protocol error, it just makes the later answer "failed". The
    // refresh rate is ignored.
    if (Configuration* c = configurationOf(r); c && (width != kWidth || height != kHeight))
        c->acceptable = false;
}
void setPosition(wl_client*, wl_resource*, std::int32_t, std::int32_t) {}
void setTransform(wl_client*, wl_resource* r, std::int32_t transform) {
    if (transform < WL_OUTPUT_TRANSFORM_NORMAL || transform > WL_OUTPUT_TRANSFORM_FLIPPED_270) {
        wl_resource_post_error(r, ZWLR_OUTPUT_CONFIGURATION_HEAD_V1_ERROR_INVALID_TRANSFORM,
                               "no transform %d", transform);
        return;
    }
    Configuration* c = configurationOf(r);
    if (!c) return;
    // Valid transforms run from 0 to 7, so the initial -1 marks one not yet set. Setting normal
    // (0) counts as set, and a second request is an error.
    if (c->transform >= 0) {
        wl_resource_post_error(r, ZWLR_OUTPUT_CONFIGURATION_HEAD_V1_ERROR_ALREADY_SET,
                               "transform already set");
        return;
    }
    c->transform = transform;
}
void setScale(wl_client*, wl_resource* r, wl_fixed_t scale) {
    if (scale <= 0) {
        wl_resource_post_error(r, ZWLR_OUTPUT_CONFIGURATION_HEAD_V1_ERROR_INVALID_SCALE,
                               "scale must be positive");
        return;
    }
    // Fixed-point 1.0 is stored as 256. A scale of 2.0 (512) is valid protocol but marks the
    // configuration unacceptable.
    if (Configuration* c = configurationOf(r); c && scale != wl_fixed_from_int(1)) c->acceptable = false;
}
const struct zwlr_output_configuration_head_v1_interface configHeadImplementation = {
    setMode, setCustomMode, setPosition, setTransform, setScale};

// Enabling and disabling share this check, so one followed by the other is an error just as
// repeating either is.
bool nameHead(wl_resource* config) {
    Configuration* c = configurationOf(config);
    if (c->headNamed) {
        wl_resource_post_error(config, ZWLR_OUTPUT_CONFIGURATION_V1_ERROR_ALREADY_CONFIGURED_HEAD,
                               "head configured twice");
        return false;
    }
    c->headNamed = true;
    return true;
}

void enableHead(wl_client* client, wl_resource* config, std::uint32_t id, wl_resource*) {
    if (!nameHead(config)) return;
    wl_resource* r = wl_resource_create(client, &zwlr_output_configuration_head_v1_interface,
                                        wl_resource_get_version(config), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    Configuration* c = configurationOf(config);
    // The back pointer is null if the configuration was destroyed first; otherwise it must forget
    // this resource before it is freed.
    wl_resource_set_implementation(r, &configHeadImplementation, c, [](wl_resource* h) {
        if (Configuration* owner = configurationOf(h)) owner->configHead = nullptr;
    });
    c->enabled = true;
    c->configHead = r;
}
void disableHead(wl_client*, wl_resource* config, wl_resource*) {
    if (nameHead(config)) configurationOf(config)->enabled = false;
}

// Whether the output can take the configuration: it must stay on (it is the only one) and,
// as a fixed panel, upright.
bool acceptable(const Configuration& c) {
    // An unset transform means the current one. On a fixed panel a request for transform 1 is
    // refused, while one that sets none passes, since the panel stays at normal.
    int transform = c.transform >= 0 ? c.transform : compositor.transform;
    return c.enabled && c.acceptable &&
           (!compositor.fixedPanel || transform == WL_OUTPUT_TRANSFORM_NORMAL);
}

// Common to apply and test: false when the request was a protocol error or came too late.
bool answerable(wl_resource* config) {
    Configuration* c = configurationOf(config);
    if (c->used) {
        wl_resource_post_error(config, ZWLR_OUTPUT_CONFIGURATION_V1_ERROR_ALREADY_USED,
                               "configuration already used");
        return false;
    }
    if (!c->headNamed) {
        wl_resource_post_error(config, ZWLR_OUTPUT_CONFIGURATION_V1_ERROR_UNCONFIGURED_HEAD,
                               "the head is not configured");
        return false;
    }
    // Marked before the serial check, so a cancelled configuration is used up too and a retry
    // needs a new one.
    c->used = true;
    if (c->serial != compositor.serial) {
        zwlr_output_configuration_v1_send_cancelled(config);
        return false;
    }
    return true;
}

void apply(wl_client*, wl_resource* config) {
    if (!answerable(config)) return;
    Configuration* c = configurationOf(config);
    if (!acceptable(*c)) {
        zwlr_output_configuration_v1_send_failed(config);
        return;
    }
    // The new state goes out before the success event. Applying the transform already in force
    // succeeds without moving the serial, so other pending configurations stay valid.
    if (c->transform >= 0 && c->transform != compositor.transform) turn(c->transform);
    zwlr_output_configuration_v1_send_succeeded(config);
}
void test(wl_client*, wl_resource* config) {
    if (!answerable(config)) return;
    if (acceptable(*configurationOf(config)))
        zwlr_output_configuration_v1_send_succeeded(config);
    else
        zwlr_output_configuration_v1_send_failed(config);
}
void destroyConfiguration(wl_client*, wl_resource* config) { wl_resource_destroy(config); }
const struct zwlr_output_configuration_v1_interface configImplementation = {
    enableHead, disableHead, apply, test, destroyConfiguration};

void createConfiguration(wl_client* client, wl_resource* manager, std::uint32_t id,
                         std::uint32_t serial) {
    wl_resource* r = wl_resource_create(client, &zwlr_output_configuration_v1_interface,
                                        wl_resource_get_version(manager), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    // Owned by the resource and freed in its destructor, which also covers a client that
    // disconnects without destroying it.
    auto* c = new Configuration{};
    c->serial = serial;
    wl_resource_set_implementation(r, &configImplementation, c, [](wl_resource* config) {
        Configuration* gone = configurationOf(config);
        // A configuration head outliving its configuration changes nothing any more.
        if (gone->configHead) wl_resource_set_user_data(gone->configHead, nullptr);
        delete gone;
    });
}
// The manager's destructor takes it off the list and detaches its head, so later turns are not
// reported there.
void stop(wl_client*, wl_resource* manager) {
    zwlr_output_manager_v1_send_finished(manager);
    wl_resource_destroy(manager);
}
const struct zwlr_output_manager_v1_interface managerImplementation = {createConfiguration, stop};

void bindManager(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &zwlr_output_manager_v1_interface,
                                        static_cast<int>(std::min(version, 2u)), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(r, &managerImplementation, nullptr, [](wl_resource* m) {
        if (wl_resource* head = headOf(m)) wl_resource_set_user_data(head, nullptr);
        forget(compositor.managers, m);
    });
    // Listed before the head is announced; from here on turn reaches this manager.
    compositor.managers.push_back(r);
    announceHead(client, r);
}

// Runs from the event loop and not in signal context, so it may call into the display;
// wl_display_run then returns and main cleans up.
int quit(int, void* display) {
    wl_display_terminate(static_cast<wl_display*>(display));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool management = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--output-management") == 0) {
            management = true;
        } else if (std::strcmp(argv[i], "--fixed-panel") == 0) {
            compositor.fixedPanel = true;
        } else {
            std::fprintf(stderr, "kwwlbare: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    wl_display* display = wl_display_create();
    if (!display) return 1;
    // Picks a free socket name, which is why the name has to be printed for the test.
    const char* name = wl_display_add_socket_auto(display);
    if (!name || !wl_global_create(display, &wl_output_interface, 3, nullptr, bindOutput))
        return 1;
    if (management &&
        !wl_global_create(display, &zwlr_output_manager_v1_interface, 2, nullptr, bindManager))
        return 1;
    wl_event_loop* loop = wl_display_get_event_loop(display);
    wl_event_loop_add_signal(loop, SIGTERM, quit, display);
    // Printed once the socket, globals and SIGTERM handler are in place, so a test may connect or
    // stop the program on reading it. The flush is needed because stdout to a pipe is
    // block-buffered.
    std::printf("ready %s\n", name);
    std::fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
