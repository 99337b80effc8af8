// What an X11 session can do, from what the X11 backend itself uses: the session check
// prints these rows. Names only the window manager for people; nothing here chooses by it.
#include <X11/extensions/XTest.h>

#include <mutex>

#include "backend.h"
#include "capability.h"
#include "x11.h"
#include "x11_util.h"

namespace plat::x11 {

namespace {

// The call demands all four out-parameters, but only its result matters here: whether the server
// has the extension.
bool hasXTest(::Display* dpy) {
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(dpy, &event, &error, &major, &minor);
}

}  // namespace

// Empty means that there is no display or that no window manager runs. One that runs without a
// name gets a substitute text, so callers can take an empty name as none running.
std::string windowManagerName() {
    ::Display* dpy = display();
    if (!dpy) return {};
    std::lock_guard guard(lock());
    if (!windowManagerRuns(dpy)) return {};
    auto check = readCardinal(dpy, DefaultRootWindow(dpy), atoms().netSupportingWmCheck);
    std::string name = windowTitle(dpy, static_cast<::Window>(*check));
    return name.empty() ? "an unnamed window manager" : name;
}

std::vector<CapabilityState> sessionCapabilities() {
    std::vector<CapabilityState> rows;
    ::Display* dpy = display();
    // Without a display there are no rows at all, rather than rows reported as missing.
    if (!dpy) return rows;
    std::string wm = windowManagerName();
    bool xtest = false;
    {
        // The lock is held just for this query and released before the calls below.
        std::lock_guard guard(lock());
        xtest = hasXTest(dpy);
    }
    // An unnamed manager gives "_NET_ACTIVE_WINDOW of an unnamed window manager"; an empty name
    // gives the input focus text.
    rows.push_back(capabilityServed("foreground program",
                                    wm.empty() ? "the input focus (no window manager runs)"
                                               : "_NET_ACTIVE_WINDOW of " + wm));
    rows.push_back(capabilityServed("per-program identity", "_NET_WM_PID and /proc/PID/exe"));
    // Both abilities rest on the same extension, so they are served or missing together.
    for (const char* what : {"key injection", "taps"})
        rows.push_back(xtest ? capabilityServed(what, "XTest through the device host")
                             : capabilityMissing(what, "use an X server with the XTEST extension"));
    rows.push_back(capabilityServed("window actions",
                                    wm.empty() ? "directly (no window manager runs)"
                                               : "EWMH requests to " + wm));
    std::uint32_t orientation = 0;
    // Only the success of the query counts; the orientation it reports is not used.
    rows.push_back(queryDisplayOrientation(orientation)
                       ? capabilityServed("rotation", "XRandR")
                       : capabilityMissing("rotation", "this screen cannot be turned (XRandR "
                                                       "offers no rotation for it)"));
    // Asks whether power control exists, not whether the display is on now.
    rows.push_back(displayPowerSupported()
                       ? capabilityServed("display power", "DPMS")
                       : capabilityMissing("display power", "the X server has no DPMS"));
    return rows;
}

}  // namespace plat::x11
