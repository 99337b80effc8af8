// Internal: the outputs as output management (zwlr_output_manager_v1) describes them, and a
// change of one output's transform through it. Each call makes a private connection of its
// own and ends it: rotation is rare (the rotate tool), and a configuration's events are then
// never mixed into the process's connection.
#pragma once
#include <string>
#include <vector>

namespace plat::wayland {

struct OutputHead {
    std::string name;
    bool enabled = false;
    int transform = 0;  // wl_output transform
};

// The compositor's heads in the order it announced them. false when it lacks output
// management or does not answer.
bool readOutputHeads(std::vector<OutputHead>& heads);
// Gives the first enabled head the transform, configuring every other head as it is. false
// without output management, without an enabled head, or when the compositor refuses.
bool setOutputTransform(int transform);

}  // namespace plat::wayland
