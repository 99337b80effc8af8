#include "display.h"

#include <algorithm>
#include <optional>
#include <string>

#include "json.h"
#include "output_config.h"
#include "plat/display.h"
#include "process_connection.h"
#include "sway_ipc.h"

namespace plat::wayland {

namespace {

// wl_output transforms of the four orientations.
int transformOf(std::uint32_t orientation) {
    switch (orientation) {
        case DMDO_0: return 0;
        case DMDO_90: return 1;
        case DMDO_180: return 2;
        case DMDO_270: return 3;
        default: return -1;
    }
}

bool orientationOf(int transform, std::uint32_t& orientation) {
    constexpr std::uint32_t orientations[] = {DMDO_0, DMDO_90, DMDO_180, DMDO_270};
    if (transform < 0 || transform > 3) return false;
    orientation = orientations[transform];
    return true;
}

// sway's first active output (get_outputs), or nothing outside sway.
std::optional<JsonValue> swayOutput() {
    std::string socket = swaySocket(), reply;
    if (socket.empty() || !swayRequest(socket, kIpcGetOutputs, "", reply)) return std::nullopt;
    auto outputs = parseJson(reply);
    if (!outputs) return std::nullopt;
    for (JsonValue& o : outputs->items)
        if (o.boolAt("active")) return std::move(o);
    return std::nullopt;
}

// An output name that can stand in quotes in a sway command and mean only itself.
bool quotable(std::string_view name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
}

bool managedHeadEnabled() {
    std::vector<OutputHead> heads;
    return readOutputHeads(heads) && std::any_of(heads.begin(), heads.end(),
                                                 [](const OutputHead& h) { return h.enabled; });
}

bool rotateThroughSway(int transform) {
    // sway counts its degrees clockwise, wl_output's transforms count counter-clockwise.
    constexpr const char* words[] = {"normal", "270", "180", "90"};
    auto output = swayOutput();
    if (!output || !quotable(output->stringAt("name"))) return false;
    return swayCommand(swaySocket(), "output \"" + std::string(output->stringAt("name")) +
                                         "\" transform " + words[transform]);
}

// sway 1.7 names the state "dpms", later versions "power".
std::optional<bool> swayPower(const JsonValue& output) {
    for (const char* key : {"power", "dpms"})
        if (const JsonValue* v = output.member(key); v && v->kind == JsonValue::Kind::boolean)
            return v->boolean;
    return std::nullopt;
}

}  // namespace

bool queryDisplayOrientation(std::uint32_t& orientation) {
    // As on X11: no orientation where the display cannot be turned.
    if (!managedHeadEnabled() && !swayOutput()) return false;
    serviceProcessConnection();
    Connection* conn = processConnection();
    if (!conn || conn->outputs.empty()) return false;
    return orientationOf(conn->outputs.front().transform, orientation);
}

bool setDisplayOrientation(std::uint32_t orientation) {
    int transform = transformOf(orientation);
    if (transform < 0) return false;
    if (!setOutputTransform(transform) && !rotateThroughSway(transform)) return false;
    // The process's own view of the output follows before the call returns.
    if (Connection* conn = processConnection()) syncSession(*conn, 2000);
    return true;
}

bool displayPowerSupported() {
    auto output = swayOutput();
    return output && swayPower(*output).has_value();
}

bool getDisplayPowerOn(bool& on) {
    auto output = swayOutput();
    auto power = output ? swayPower(*output) : std::nullopt;
    if (!power) return false;
    on = *power;
    return true;
}

bool setDisplayPowerOn(bool on) {
    if (!displayPowerSupported()) return false;
    // sway reports the command done even where the output refused the change (its headless
    // outputs cannot be turned off): the state read back decides.
    bool now = !on;
    return swayCommand(swaySocket(), on ? "output * dpms on" : "output * dpms off") &&
           getDisplayPowerOn(now) && now == on;
}

}  // namespace plat::wayland
