#include "output_config.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "compositor.h"
#include "connection.h"
#include "wlr-output-management-unstable-v1-client.h"

namespace plat::wayland {

namespace {

constexpr std::uint32_t kOutputManagerVersion = 2;
constexpr int kTimeoutMs = 3000;

struct Head {
    zwlr_output_head_v1* head = nullptr;
    OutputHead state;
};

enum class Outcome { waiting, succeeded, failed, cancelled };

// Listeners point here: kept where it is for the connection's life.
struct Management {
    Connection conn;
    wl_registry* registry = nullptr;  // a second registry, for the manager alone
    zwlr_output_manager_v1* manager = nullptr;
    std::vector<Head> heads;
    std::uint32_t serial = 0;
    bool described = false;  // a done has arrived
    Outcome outcome = Outcome::waiting;

    Management() { conn.followsWindows = false; }
    Management(const Management&) = delete;
    Management& operator=(const Management&) = delete;
    ~Management() {
        if (manager) zwlr_output_manager_v1_destroy(manager);
        if (registry) wl_registry_destroy(registry);
        disconnectSession(conn);  // the heads and modes go with the connection
    }
};

OutputHead* stateOf(void* data, zwlr_output_head_v1* head) {
    for (Head& h : static_cast<Management*>(data)->heads)
        if (h.head == head) return &h.state;
    return nullptr;
}

void headName(void* data, zwlr_output_head_v1* head, const char* name) {
    if (OutputHead* s = stateOf(data, head)) s->name = name ? name : "";
}
void headEnabled(void* data, zwlr_output_head_v1* head, std::int32_t enabled) {
    if (OutputHead* s = stateOf(data, head)) s->enabled = enabled != 0;
}
void headTransform(void* data, zwlr_output_head_v1* head, std::int32_t transform) {
    if (OutputHead* s = stateOf(data, head)) s->transform = transform;
}
void headFinished(void* data, zwlr_output_head_v1* head) {
    std::erase_if(static_cast<Management*>(data)->heads,
                  [head](const Head& h) { return h.head == head; });
    zwlr_output_head_v1_destroy(head);
}
void headString(void*, zwlr_output_head_v1*, const char*) {}
void headSize(void*, zwlr_output_head_v1*, std::int32_t, std::int32_t) {}
void headMode(void*, zwlr_output_head_v1*, zwlr_output_mode_v1*) {}
void headScale(void*, zwlr_output_head_v1*, wl_fixed_t) {}

const zwlr_output_head_v1_listener headListener = {
    headName,  headString,    headSize,  headMode,   headEnabled, headMode,   headSize,
    headTransform, headScale, headFinished, headString, headString, headString,
};

void managerHead(void* data, zwlr_output_manager_v1*, zwlr_output_head_v1* head) {
    static_cast<Management*>(data)->heads.push_back(Head{head, {}});
    zwlr_output_head_v1_add_listener(head, &headListener, data);
}
void managerDone(void* data, zwlr_output_manager_v1*, std::uint32_t serial) {
    auto* m = static_cast<Management*>(data);
    m->serial = serial;
    m->described = true;
}
void managerFinished(void*, zwlr_output_manager_v1*) {}

const zwlr_output_manager_v1_listener managerListener = {managerHead, managerDone,
                                                         managerFinished};

void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
    auto* m = static_cast<Management*>(data);
    if (std::strcmp(interface, zwlr_output_manager_v1_interface.name) != 0 || m->manager) return;
    m->manager = static_cast<zwlr_output_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_output_manager_v1_interface,
                         std::min(version, kOutputManagerVersion)));
    zwlr_output_manager_v1_add_listener(m->manager, &managerListener, m);
}
void registryGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

void configSucceeded(void* data, zwlr_output_configuration_v1*) {
    static_cast<Management*>(data)->outcome = Outcome::succeeded;
}
void configFailed(void* data, zwlr_output_configuration_v1*) {
    static_cast<Management*>(data)->outcome = Outcome::failed;
}
void configCancelled(void* data, zwlr_output_configuration_v1*) {
    static_cast<Management*>(data)->outcome = Outcome::cancelled;
}

const zwlr_output_configuration_v1_listener configListener = {configSucceeded, configFailed,
                                                              configCancelled};

// Connects and waits until the manager has described the heads.
bool describe(Management& m) {
    if (!connectSession(m.conn, nullptr, kTimeoutMs)) return false;
    m.registry = wl_display_get_registry(m.conn.display);
    wl_registry_add_listener(m.registry, &registryListener, &m);
    // The first answer binds the manager, the second brings its heads and done.
    if (!syncSession(m.conn, kTimeoutMs) || !m.manager || !syncSession(m.conn, kTimeoutMs))
        return false;
    return m.described;
}

// The compositor's answer to an applied configuration, within the time limit.
bool awaitOutcome(Management& m) {
    return dispatchUntil(m.conn, kTimeoutMs, [&m] { return m.outcome != Outcome::waiting; });
}

}  // namespace

bool readOutputHeads(std::vector<OutputHead>& heads) {
    Management m;
    if (!describe(m)) return false;
    heads.clear();
    for (const Head& h : m.heads) heads.push_back(h.state);
    return true;
}

bool setOutputTransform(int transform) {
    Management m;
    if (!describe(m)) return false;
    auto target = std::find_if(m.heads.begin(), m.heads.end(),
                               [](const Head& h) { return h.state.enabled; });
    if (target == m.heads.end()) return false;
    // Every head is named: an enabled one as it is, a disabled one disabled.
    zwlr_output_configuration_v1* config =
        zwlr_output_manager_v1_create_configuration(m.manager, m.serial);
    zwlr_output_configuration_v1_add_listener(config, &configListener, &m);
    for (const Head& h : m.heads) {
        if (!h.state.enabled) {
            zwlr_output_configuration_v1_disable_head(config, h.head);
            continue;
        }
        zwlr_output_configuration_head_v1* ch =
            zwlr_output_configuration_v1_enable_head(config, h.head);
        if (h.head == target->head) zwlr_output_configuration_head_v1_set_transform(ch, transform);
    }
    zwlr_output_configuration_v1_apply(config);
    bool answered = awaitOutcome(m);
    zwlr_output_configuration_v1_destroy(config);
    return answered && m.outcome == Outcome::succeeded;
}

namespace {

bool headEnabled() {
    std::vector<OutputHead> heads;
    return readOutputHeads(heads) && std::any_of(heads.begin(), heads.end(),
                                                 [](const OutputHead& h) { return h.enabled; });
}

}  // namespace

extern const OutputControl kWlrOutputs = {
    "output management", headEnabled, setOutputTransform, nullptr, nullptr, nullptr,
};

}  // namespace plat::wayland
