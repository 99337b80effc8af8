// The output control of sway: its IPC (`output "NAME" transform …`, `output * dpms on|off`),
// for rotation where output management offers no enabled head (sway 1.7's headless output)
// and for the display's power, which no Wayland protocol of wlroots switches here.
#include <algorithm>
#include <optional>
#include <string>

#include "compositor.h"
#include "json.h"
#include "sway_ipc.h"

namespace plat::wayland {

namespace {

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

bool canTurn() { return swayOutput().has_value(); }

bool hasPower() {
    auto output = swayOutput();
    return output && swayPower(*output).has_value();
}

bool power(bool& on) {
    auto output = swayOutput();
    auto state = output ? swayPower(*output) : std::nullopt;
    if (!state) return false;
    on = *state;
    return true;
}

bool setPower(bool on) {
    if (!hasPower()) return false;
    // sway reports the command done even where the output refused the change (its headless
    // outputs cannot be turned off): the state read back decides.
    bool now = !on;
    return swayCommand(swaySocket(), on ? "output * dpms on" : "output * dpms off") &&
           power(now) && now == on;
}

}  // namespace

extern const OutputControl kSwayOutputs = {
    "sway's IPC", canTurn, rotateThroughSway, hasPower, power, setPower,
};

}  // namespace plat::wayland
