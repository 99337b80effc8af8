// Hands the events of a watched widget to a function, for the few events the settings program
// needs beyond the widgets' signals: presses on a picture, a long press, a dialog's closing.
#pragma once
#include <QEvent>
#include <QObject>

#include <functional>
#include <utility>

namespace kw {

// Owned by the watched object. The function returns true to swallow the event.
struct EventHook : QObject {
    std::function<bool(QEvent*)> handle;
    EventHook(QObject* watched, std::function<bool(QEvent*)> fn)
        : QObject(watched), handle(std::move(fn)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override { return handle(event); }
};

}  // namespace kw
