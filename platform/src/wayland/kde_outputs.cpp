// The output control of KWin (KDE Plasma): rotation through its output management
// (kde_output_management_v2 on the first kde_output_device_v2, whose transform values are
// wl_output's), power through its DPMS interface (org_kde_kwin_dpms on the first wl_output).
// Each call makes a private connection and ends it, as rotation and power are rare.
#include <wayland-client.h>

#include <algorithm>
#include <memory>

#include "compositor.h"
#include "dpms-client.h"
#include "kde-output-device-v2-client.h"
#include "kde-output-management-v2-client.h"

namespace plat::wayland {

namespace {

// Applies to connecting and to each wait separately, so turn can spend it three times over.
constexpr int kTimeoutMs = 3000;

// Stays waiting when KWin gives no answer in time, which turn reports as a failure just like
// failed.
enum class Outcome { waiting, applied, failed };

// Listeners point here: kept where it is for the connection's life.
struct KdeOutput {
    Connection conn;
    kde_output_device_v2* device = nullptr;
    kde_output_management_v2* manager = nullptr;
    org_kde_kwin_dpms_manager* dpmsManager = nullptr;
    org_kde_kwin_dpms* dpms = nullptr;
    // The described flags mark that a full set of events has arrived; enabled, dpmsSupported and
    // dpmsMode mean nothing before that.
    bool described = false, enabled = false;
    bool dpmsDescribed = false, dpmsSupported = false;
    std::uint32_t dpmsMode = 0;
    Outcome outcome = Outcome::waiting;

    KdeOutput() { conn.followsWindows = false; }
    KdeOutput(const KdeOutput&) = delete;
    KdeOutput& operator=(const KdeOutput&) = delete;
    ~KdeOutput() {
        // Proxies belong to the connection, so they go before it is closed. The null checks cover
        // calls that gave up halfway. wl_proxy_destroy frees the client's side without sending a
        // request, unlike the release above it.
        if (dpms) org_kde_kwin_dpms_release(dpms);
        if (dpmsManager) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(dpmsManager));
        if (manager) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
        if (device) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(device));
        disconnectSession(conn);
    }
};

// data is the KdeOutput given when the listener was added, which is why that object can be neither
// copied nor moved.
KdeOutput& of(void* data) { return *static_cast<KdeOutput*>(data); }

// The empty handlers are needed: libwayland aborts when an event arrives whose listener entry is
// null.
void geometry(void*, kde_output_device_v2*, std::int32_t, std::int32_t, std::int32_t,
              std::int32_t, std::int32_t, const char*, const char*, std::int32_t) {}
void currentMode(void*, kde_output_device_v2*, kde_output_device_mode_v2*) {}
void mode(void*, kde_output_device_v2*, kde_output_device_mode_v2*) {}
// KWin sends done after the properties it covers, so enabled is already set when the wait in
// describeDevice ends.
void done(void* data, kde_output_device_v2*) { of(data).described = true; }
void scale(void*, kde_output_device_v2*, wl_fixed_t) {}
void text(void*, kde_output_device_v2*, const char*) {}
void enabled(void* data, kde_output_device_v2*, std::int32_t on) { of(data).enabled = on != 0; }
void number(void*, kde_output_device_v2*, std::uint32_t) {}

// Entries stand in the order of the protocol's events, with text and number reused where
// signatures match. Binding a version above 2 could bring events this table has no entry for.
const kde_output_device_v2_listener deviceListener = {
    geometry, currentMode, mode, done, scale, text, enabled, text, text, text, number,
    number,   number,      number, text,
};

void applied(void* data, kde_output_configuration_v2*) { of(data).outcome = Outcome::applied; }
void failed(void* data, kde_output_configuration_v2*) { of(data).outcome = Outcome::failed; }
const kde_output_configuration_v2_listener configListener = {applied, failed};

void dpmsSupported(void* data, org_kde_kwin_dpms*, std::uint32_t supported) {
    of(data).dpmsSupported = supported != 0;
}
void dpmsMode(void* data, org_kde_kwin_dpms*, std::uint32_t m) { of(data).dpmsMode = m; }
void dpmsDone(void* data, org_kde_kwin_dpms*) { of(data).dpmsDescribed = true; }
const org_kde_kwin_dpms_listener dpmsListener = {dpmsSupported, dpmsMode, dpmsDone};

// Connects and describes the first output device; false where KWin offers none.
bool describeDevice(KdeOutput& k) {
    if (!connectSession(k.conn, nullptr, kTimeoutMs)) return false;
    k.device = reinterpret_cast<kde_output_device_v2*>(
        bindGlobal(k.conn, kde_output_device_v2_interface, 2));
    if (!k.device) return false;
    // The listener must be in place before events are dispatched, as libwayland drops those for a
    // proxy without one.
    kde_output_device_v2_add_listener(k.device, &deviceListener, &k);
    return dispatchUntil(k.conn, kTimeoutMs, [&k] { return k.described; });
}

// Connects and describes the first output's power; false where KWin offers none.
bool describePower(KdeOutput& k) {
    // An empty list is refused here because front() below needs at least one output.
    if (!connectSession(k.conn, nullptr, kTimeoutMs) || k.conn.outputs.empty()) return false;
    k.dpmsManager = reinterpret_cast<org_kde_kwin_dpms_manager*>(
        bindGlobal(k.conn, org_kde_kwin_dpms_manager_interface, 1));
    if (!k.dpmsManager) return false;
    k.dpms = org_kde_kwin_dpms_manager_get(k.dpmsManager, k.conn.outputs.front().output);
    org_kde_kwin_dpms_add_listener(k.dpms, &dpmsListener, &k);
    return dispatchUntil(k.conn, kTimeoutMs, [&k] { return k.dpmsDescribed; });
}

// Asks whether the management global is on offer without binding it, so nothing is changed on the
// screen.
bool canTurn() {
    KdeOutput k;
    return describeDevice(k) && k.enabled &&
           offeredGlobal(k.conn, kde_output_management_v2_interface.name);
}

// transform is wl_output's number, so 1 asks for a turn of 90 degrees. A disabled output is
// refused before any configuration is made.
bool turn(int transform) {
    KdeOutput k;
    if (!describeDevice(k) || !k.enabled) return false;
    k.manager = reinterpret_cast<kde_output_management_v2*>(
        bindGlobal(k.conn, kde_output_management_v2_interface, 1));
    if (!k.manager) return false;
    kde_output_configuration_v2* config = kde_output_management_v2_create_configuration(k.manager);
    kde_output_configuration_v2_add_listener(config, &configListener, &k);
    // This merely records the change in the configuration; apply submits it, and KWin then answers
    // with applied or failed.
    kde_output_configuration_v2_transform(config, k.device, transform);
    kde_output_configuration_v2_apply(config);
    bool answered =
        dispatchUntil(k.conn, kTimeoutMs, [&k] { return k.outcome != Outcome::waiting; });
    // The configuration is not held by k, so it is destroyed here on success and failure alike,
    // before k's destructor closes the connection.
    kde_output_configuration_v2_destroy(config);
    return answered && k.outcome == Outcome::applied;
}

bool hasPower() {
    KdeOutput k;
    return describePower(k) && k.dpmsSupported;
}

// on is written only when the result is true; otherwise the caller's value stays as it was.
bool power(bool& on) {
    KdeOutput k;
    if (!describePower(k) || !k.dpmsSupported) return false;
    // Standby and suspend are modes of their own and count as not on.
    on = k.dpmsMode == ORG_KDE_KWIN_DPMS_MODE_ON;
    return true;
}

bool setPower(bool on) {
    KdeOutput k;
    if (!describePower(k) || !k.dpmsSupported) return false;
    std::uint32_t wanted = on ? ORG_KDE_KWIN_DPMS_MODE_ON : ORG_KDE_KWIN_DPMS_MODE_OFF;
    // describePower left this true. Unless it is cleared before the request, the wait below would
    // end at once and compare the old mode.
    k.dpmsDescribed = false;
    org_kde_kwin_dpms_set(k.dpms, wanted);
    // KWin need not obey: the mode it then reports decides.
    return dispatchUntil(k.conn, kTimeoutMs, [&k] { return k.dpmsDescribed; }) &&
           k.dpmsMode == wanted;
}

}  // namespace

// A const object at namespace scope is private to its source file unless declared extern, and this
// table is how other code reaches the functions above.
extern const OutputControl kKdeOutputs = {
    "KWin's output management", canTurn, turn, hasPower, power, setPower,
};

}  // namespace plat::wayland
