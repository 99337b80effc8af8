#include "compositor.h"

namespace plat::wayland {

extern const WindowSource kWlrToplevels;
extern const WindowSource kKdeWindows;
extern const OutputControl kWlrOutputs;
extern const OutputControl kSwayOutputs;
extern const OutputControl kKdeOutputs;

const std::vector<const WindowSource*>& windowSources() {
    static const std::vector<const WindowSource*> sources = {&kWlrToplevels, &kKdeWindows};
    return sources;
}

const std::vector<const OutputControl*>& outputControls() {
    static const std::vector<const OutputControl*> controls = {&kWlrOutputs, &kSwayOutputs,
                                                                  &kKdeOutputs};
    return controls;
}

const WindowSource* chooseWindowSource(const Connection& conn) {
    for (const WindowSource* source : windowSources())
        if (offeredGlobal(conn, source->interface)) return source;
    return nullptr;
}

}  // namespace plat::wayland
