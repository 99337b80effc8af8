/*
 * Holds the ordered adapter tables and picks the window source from them. The adapters are defined
 * elsewhere and only their addresses are listed here; a new one needs a declaration and a place in
 * its list.
 */
#include "compositor.h"

namespace plat::wayland {

extern const WindowSource kWlrToplevels;
extern const WindowSource kKdeWindows;
extern const WindowSource kGnomeShellWindows;
extern const OutputControl kWlrOutputs;
extern const OutputControl kSwayOutputs;
extern const OutputControl kKdeOutputs;
extern const OutputControl kMutterOutputs;

const std::vector<const WindowSource*>& windowSources() {
    static const std::vector<const WindowSource*> sources = {&kWlrToplevels, &kKdeWindows,
                                                              &kGnomeShellWindows};
    return sources;
}

const std::vector<const OutputControl*>& outputControls() {
    static const std::vector<const OutputControl*> controls = {&kWlrOutputs, &kSwayOutputs,
                                                                  &kKdeOutputs, &kMutterOutputs};
    return controls;
}

const WindowSource* chooseWindowSource(const Connection& conn) {
    // The list's order decides when several match. A source with its own offered check is asked
    // that instead of being looked up among the globals.
    for (const WindowSource* source : windowSources())
        if (source->offered ? source->offered(conn)
                            : offeredGlobal(conn, source->interface) != nullptr)
            return source;
    return nullptr;
}

int windowSourceFd(const Connection& conn) {
    // Sources without a descriptor leave fd null, which reads as -1.
    return conn.windowSource && conn.windowSource->fd ? conn.windowSource->fd(conn) : -1;
}

}  // namespace plat::wayland
