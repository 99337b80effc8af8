// Internal: one capability of the session as a program reports it (the device host at start,
// the session check): what serves it, or what is missing and the one thing that enables it.
// Each backend computes its rows from what it uses itself (x11/capabilities.cpp,
// wayland/capabilities.cpp).
#pragma once
#include <string>
#include <vector>

namespace plat {

struct CapabilityState {
    std::string capability;  // "foreground program", "key injection", …
    bool works = false;
    std::string servedBy;    // when it works
    std::string remedy;      // when it does not
};

inline CapabilityState capabilityServed(std::string capability, std::string by) {
    return {std::move(capability), true, std::move(by), {}};
}
inline CapabilityState capabilityMissing(std::string capability, std::string remedy) {
    return {std::move(capability), false, {}, std::move(remedy)};
}

}  // namespace plat
