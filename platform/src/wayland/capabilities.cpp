// What a Wayland session can do, from the same adapter tables the backend chooses from: the
// device host's line at start and the session check print it.
#include <algorithm>

#include "compositor.h"
#include "injector.h"
#include "sway_ipc.h"

namespace plat::wayland {

namespace {

// The separator goes in only once out holds text, so an empty list gives an empty string and
// {"switch", "close"} with ", " gives "switch, close".
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

// This and missing() keep the tables' calls short; the text is taken by value and moved on, so
// callers can pass temporaries.
CapabilityState served(const char* capability, std::string by) {
    return capabilityServed(capability, std::move(by));
}
CapabilityState missing(const char* capability, std::string remedy) {
    return capabilityMissing(capability, std::move(remedy));
}

// A socket path alone does not count: the version request must succeed too. The reply's content is
// not looked at.
bool swayAnswers() {
    std::string socket = swaySocket(), reply;
    return !socket.empty() && swayRequest(socket, kIpcGetVersion, "", reply);
}

// The list check comes first because it also guarantees that conn.windowSource is not null for the
// lines after it.
CapabilityState identity(const Connection& conn) {
    const char* what = "per-program identity";
    if (!hasToplevelList(conn)) return missing(what, "needs the foreground program first");
    if (conn.windowSource->tellsProcess) return served(what, conn.windowSource->name);
    // Asked only where the source itself tells no process ids, so sway's socket is not contacted
    // without need.
    if (swayAnswers()) return served(what, "sway's IPC");
    return missing(what, "a window's program is only guessed from the desktop entry named by "
                         "its app_id; sway tells it through its IPC ($SWAYSOCK)");
}

// Switch and close count as present in every source, while the other two depend on their table
// entries being set. A source with setFullscreen but a null showDesktop reads "switch, close, full
// screen through" and its name.
CapabilityState windowActions(const Connection& conn) {
    const char* what = "window actions";
    if (!hasToplevelList(conn)) return missing(what, "needs the foreground program first");
    const WindowSource& s = *conn.windowSource;
    std::vector<std::string> can = {"switch", "close"};
    if (s.setFullscreen) can.push_back("full screen");
    if (s.showDesktop) can.push_back("show desktop");
    return served(what, joined(can, ", ") + " through " + s.name);
}

// What to do where no injector serves: the grant of one whose compositor this is, else what
// went wrong and what a compositor would have to offer.
std::string injectorRemedy(const Connection& conn, const std::string& error,
                           const char* Injector::*interface) {
    // The member pointer picks keysInterface or pointerInterface, so one search serves both keys
    // and taps. The names gathered here are used only if no injector's own remedy applies.
    std::vector<std::string> names;
    for (const Injector* i : injectors()) {
        // A null interface means that this injector does not do the capability asked about, so it
        // must not appear among the names.
        if (!(i->*interface)) continue;
        // The hint is offered but the interface is not: the compositor is the right one and
        // withholds the grant. That remedy is something the user can act on, so it wins over the
        // error text.
        if (i->hint && i->remedy && offeredGlobal(conn, i->hint) &&
            !offeredGlobal(conn, i->*interface))
            return i->remedy;
        names.push_back(i->*interface);
    }
    return (error.empty() ? std::string("the compositor offers none") : error) + "; it needs " +
           joined(names, " or ");
}

// A null by is what marks the capability as missing; error then only shapes the remedy and may be
// empty.
CapabilityState injection(const Connection& conn, const char* what, const Injector* by,
                          const std::string& error, const char* Injector::*interface) {
    if (by) return served(what, by->name);
    return missing(what, injectorRemedy(conn, error, interface));
}

// The member pointer selects canTurn or hasPower. A null entry is skipped before it is called, and
// the first adapter whose check holds is named.
CapabilityState outputCapability(const char* what, bool (*const OutputControl::*can)()) {
    for (const OutputControl* c : outputControls())
        if (c->*can && (c->*can)()) return served(what, c->name);
    return missing(what, "the compositor offers no way to do it that keyWarden knows");
}

}  // namespace

// Looks first at the chosen source, then for a source whose hint shows that this is its
// compositor, and last names every interface that would do. A non-null remedy is required even
// where remedyHere is set, since the fallback builds a string from it.
std::string windowSourceRemedy(const Connection& conn) {
    auto remedy = [&](const WindowSource& s) {
        return s.remedyHere ? s.remedyHere(conn) : std::string(s.remedy);
    };
    // A source that is there and does not list yet says what it needs.
    if (conn.windowSource && conn.windowSource->remedy) return remedy(*conn.windowSource);
    std::vector<std::string> names;
    for (const WindowSource* s : windowSources()) {
        if (s->hint && s->remedy && offeredGlobal(conn, s->hint)) return remedy(*s);
        names.push_back(s->interface);
    }
    return "use a compositor that offers " + joined(names, " or ") + ", or an X11 session";
}

// The order of the pushes is the order in which capabilityLine reports them. States with the same
// remedy text are merged there, so the wording shared by identity and windowActions matters.
std::vector<CapabilityState> sessionCapabilities(Connection& conn, const Injection* inj) {
    std::vector<CapabilityState> states;
    states.push_back(hasToplevelList(conn)
                         ? served("foreground program", conn.windowSource->name)
                         : missing("foreground program", windowSourceRemedy(conn)));
    states.push_back(identity(conn));
    // A started injection reports what really serves and its errors. Without one, the choice is
    // made from the globals alone and the error is empty, so the remedy opens with "the compositor
    // offers none".
    if (inj) {
        states.push_back(injection(conn, "key injection", inj->keysBy, inj->keysError,
                                   &Injector::keysInterface));
        states.push_back(injection(conn, "taps", inj->tapsBy, inj->tapsError,
                                   &Injector::pointerInterface));
    } else {
        states.push_back(injection(conn, "key injection", chooseKeyInjector(conn), {},
                                   &Injector::keysInterface));
        states.push_back(injection(conn, "taps", choosePointerInjector(conn), {},
                                   &Injector::pointerInterface));
    }
    states.push_back(windowActions(conn));
    states.push_back(outputCapability("rotation", &OutputControl::canTurn));
    states.push_back(outputCapability("display power", &OutputControl::hasPower));
    return states;
}

std::string capabilityLine(const std::vector<CapabilityState>& states) {
    std::vector<std::string> works;
    // Missing capabilities grouped by what to do, so each step is said once.
    std::vector<std::pair<std::string, std::vector<std::string>>> steps;
    for (const CapabilityState& s : states) {
        if (s.works) {
            works.push_back(s.capability + ": " + s.servedBy);
            continue;
        }
        // A linear search rather than a map keeps the remedies in the order in which they first
        // came up.
        auto step = std::find_if(steps.begin(), steps.end(),
                                 [&](const auto& p) { return p.first == s.remedy; });
        // Inserting may move the vector's storage, so step is taken anew from insert and is valid
        // below in both cases.
        if (step == steps.end()) step = steps.insert(steps.end(), {s.remedy, {}});
        step->second.push_back(s.capability);
    }
    // With no toplevel list, identity and window actions share one remedy and end up as
    // "per-program identity, window actions (needs the foreground program first)".
    std::string line = "this compositor serves " + (works.empty() ? "nothing" : joined(works, "; "));
    std::vector<std::string> lacks;
    for (const auto& [remedy, capabilities] : steps)
        lacks.push_back(joined(capabilities, ", ") + " (" + remedy + ")");
    if (!lacks.empty()) line += "; missing: " + joined(lacks, "; ");
    return line;
}

}  // namespace plat::wayland
