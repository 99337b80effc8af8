// Display orientation through XRandR and display power through DPMS. Each call opens its own
// connection to $DISPLAY and closes it again: these are rare calls (the rotate tool, the
// display on/off action), and a private connection keeps them out of the message loop's.
#include "backend.h"
#include "plat/display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>

namespace plat::x11 {
namespace {

// Errors on this connection are answered by failing the call, never by exiting.
bool gXError = false;
int recordError(::Display*, XErrorEvent*) {
    gXError = true;
    return 0;
}

struct Connection {
    ::Display* dpy = nullptr;
    XErrorHandler previous = nullptr;
    Connection() {
        gXError = false;
        previous = XSetErrorHandler(recordError);
        dpy = XOpenDisplay(nullptr);
    }
    ~Connection() {
        if (dpy) {
            XSync(dpy, False);
            XCloseDisplay(dpy);
        }
        XSetErrorHandler(previous);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // True when the server accepted every request made so far.
    bool accepted() {
        XSync(dpy, False);
        return !gXError;
    }
};

struct ScreenConfig {
    XRRScreenConfiguration* config = nullptr;
    explicit ScreenConfig(::Display* dpy) {
        int event = 0, error = 0;
        if (XRRQueryExtension(dpy, &event, &error))
            config = XRRGetScreenInfo(dpy, DefaultRootWindow(dpy));
    }
    ~ScreenConfig() {
        if (config) XRRFreeScreenConfigInfo(config);
    }
};

Rotation toRandr(std::uint32_t orientation) {
    switch (orientation) {
        case DMDO_0: return RR_Rotate_0;
        case DMDO_90: return RR_Rotate_90;
        case DMDO_180: return RR_Rotate_180;
        case DMDO_270: return RR_Rotate_270;
        default: return 0;
    }
}

// Rotation support: some angle other than 0.
bool canRotate(Rotation supported) {
    return (supported & (RR_Rotate_90 | RR_Rotate_180 | RR_Rotate_270)) != 0;
}

bool hasDpms(::Display* dpy) {
    int event = 0, error = 0;
    return DPMSQueryExtension(dpy, &event, &error) && DPMSCapable(dpy);
}

}  // namespace

bool queryDisplayOrientation(std::uint32_t& orientation) {
    Connection c;
    if (!c.dpy) return false;
    ScreenConfig s(c.dpy);
    if (!s.config) return false;
    Rotation current = 0;
    Rotation supported = XRRConfigRotations(s.config, &current);
    if (!canRotate(supported)) return false;
    switch (current & (RR_Rotate_0 | RR_Rotate_90 | RR_Rotate_180 | RR_Rotate_270)) {
        case RR_Rotate_0: orientation = DMDO_0; return true;
        case RR_Rotate_90: orientation = DMDO_90; return true;
        case RR_Rotate_180: orientation = DMDO_180; return true;
        case RR_Rotate_270: orientation = DMDO_270; return true;
        default: return false;
    }
}

bool setDisplayOrientation(std::uint32_t orientation) {
    Rotation wanted = toRandr(orientation);
    if (!wanted) return false;
    Connection c;
    if (!c.dpy) return false;
    ScreenConfig s(c.dpy);
    if (!s.config) return false;
    Rotation current = 0;
    Rotation supported = XRRConfigRotations(s.config, &current);
    if (!canRotate(supported) || !(supported & wanted)) return false;
    SizeID size = XRRConfigCurrentConfiguration(s.config, &current);
    return XRRSetScreenConfig(c.dpy, s.config, DefaultRootWindow(c.dpy), size, wanted,
                              CurrentTime) == RRSetConfigSuccess &&
           c.accepted();
}

bool displayPowerSupported() {
    Connection c;
    return c.dpy && hasDpms(c.dpy);
}

bool getDisplayPowerOn(bool& on) {
    Connection c;
    if (!c.dpy || !hasDpms(c.dpy)) return false;
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (!DPMSInfo(c.dpy, &level, &enabled)) return false;
    on = !enabled || level == DPMSModeOn;  // power management off: the display stays on
    return true;
}

bool setDisplayPowerOn(bool on) {
    Connection c;
    if (!c.dpy || !hasDpms(c.dpy)) return false;
    // Forcing a level needs DPMS enabled.
    if (!on && !DPMSEnable(c.dpy)) return false;
    return DPMSForceLevel(c.dpy, on ? DPMSModeOn : DPMSModeOff) && c.accepted();
}

}  // namespace plat::x11
