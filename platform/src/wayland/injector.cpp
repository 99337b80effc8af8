/*
 * Picks one injector for keys and one for the pointer from a fixed list, then passes each key, tap
 * or motion to the one picked through its function pointers. startInjection comes first: the
 * pointer's connection must succeed, after which keys and taps may fail separately, leaving keysBy
 * or tapsBy null. The inject functions test those pointers, so after a partial start they return
 * false instead of calling into nothing. stopKeys can end the keys alone, while stopInjection ends
 * both.
 */
#include "injector.h"

namespace plat::wayland {

extern const Injector kWlrInjector;
extern const Injector kKdeInjector;
extern const Injector kMutterInjector;

// The list holds addresses alone, so building it on first use does not depend on the adapters'
// tables being initialised yet.
const std::vector<const Injector*>& injectors() {
    static const std::vector<const Injector*> all = {&kWlrInjector, &kKdeInjector, &kMutterInjector};
    return all;
}

namespace {

// The member pointer says which half is wanted, keysInterface or pointerInterface. An injector
// with an offered function is judged by that alone, so its answer holds for keys and taps alike.
const Injector* chooseInjector(const Connection& conn, const char* Injector::*interface) {
    for (const Injector* i : injectors())
        if (i->offered ? i->offered(conn)
                       : i->*interface && offeredGlobal(conn, i->*interface) != nullptr)
            return i;
    return nullptr;
}

}  // namespace

const Injector* chooseKeyInjector(const Connection& conn) {
    return chooseInjector(conn, &Injector::keysInterface);
}

const Injector* choosePointerInjector(const Connection& conn) {
    return chooseInjector(conn, &Injector::pointerInterface);
}

namespace {

// What the message names when no injector offers a part: every global that would serve it.
std::string noneOffered(const char* what, const char* Injector::*interface) {
    std::string names;
    for (const Injector* i : injectors())
        if (i->*interface) names += std::string(names.empty() ? "" : ", ") + i->*interface;
    return std::string("the compositor offers no ") + what + " (" + names + ")";
}

void startKeys(Injection& inj) {
    if (!connectSession(inj.keys, nullptr)) {
        inj.keysError = inj.keys.error;
        return;
    }
    const Injector* chosen = chooseKeyInjector(inj.keys);
    if (!chosen) {
        inj.keysError = noneOffered("virtual keyboard", &Injector::keysInterface);
        return;
    }
    // keysBy is set only after a successful start, because the inject functions take a non-null
    // keysBy as leave to call the adapter.
    if (chosen->startKeys(inj)) inj.keysBy = chosen;
}

void startTaps(Injection& inj) {
    const Injector* chosen = choosePointerInjector(inj.pointer);
    if (!chosen) {
        inj.tapsError = noneOffered("virtual pointer", &Injector::pointerInterface);
        return;
    }
    if (chosen->startPointer(inj))
        inj.tapsBy = chosen;
    else
        inj.tapsError = std::string("the compositor refused ") + chosen->name;
}

}  // namespace

bool startInjection(Injection& inj, std::string& why) {
    inj.pointer.followsWindows = inj.keys.followsWindows = false;
    if (!connectSession(inj.pointer, nullptr)) {
        why = inj.pointer.error;
        return false;
    }
    startTaps(inj);
    startKeys(inj);
    // True even if neither half started: callers must look at keysBy and tapsBy.
    return true;
}

void stopKeys(Injection& inj, const std::string& why) {
    // The adapter stops before the disconnect, since it may still have releases to send on this
    // connection, as KWin's does for held keys.
    if (inj.keysBy) inj.keysBy->stopKeys(inj);
    inj.keysBy = nullptr;
    // injectKey passes keysError itself as why; assigning a string to itself leaves it intact.
    inj.keysError = why;
    disconnectSession(inj.keys);
}

void stopInjection(Injection& inj) {
    stopKeys(inj, "stopped");
    inj.tapsBy = nullptr;
    disconnectSession(inj.pointer);
}

// A failure with keysError empty concerns this key alone, such as a keysym the layout lacks, and
// the keys stay started.
bool injectKey(Injection& inj, std::uint32_t keysym, bool down) {
    if (!inj.keysBy) return false;
    if (inj.keysBy->key(inj, keysym, down)) return true;
    // An adapter that gave its keys up (a refused keymap) said why.
    if (!inj.keysError.empty()) stopKeys(inj, inj.keysError);
    return false;
}

bool injectDeviceKey(Injection& inj, std::uint32_t code, bool down) {
    return inj.keysBy && inj.keysBy->passKey && inj.keysBy->passKey(inj, code, down);
}

std::uint32_t injectedModifiers(const Injection& inj) {
    return inj.keysBy ? inj.keysBy->heldModifiers(inj) : 0;
}

bool injectPointer(Injection& inj, PointerAction action, int x, int y, int width, int height) {
    return inj.tapsBy && inj.tapsBy->pointerTo(inj, action, x, y, width, height);
}

bool injectPointerBy(Injection& inj, int dx, int dy) {
    return inj.tapsBy && inj.tapsBy->pointerBy(inj, dx, dy);
}

bool injectButton(Injection& inj, bool down) {
    return inj.tapsBy && inj.tapsBy->button(inj, down);
}

}  // namespace plat::wayland
