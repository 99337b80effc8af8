// The platform's messages arrive through one descriptor that gathers its X connection, the
// device-host link and posts from other threads; Qt watches it. Before Qt's loop sleeps it
// looks for messages the connection read ahead into its queue while answering a call of
// ours, which the descriptor alone would not announce; a timer runs only while the platform
// has one due. Idle, nothing wakes the program.
#include "settings/platform_pump.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "plat/window.h"

namespace kw {

namespace {

// Runs the timer for the platform's next due timer, or stops it when none is due.
void armFor(QTimer* timer, int nextMs) {
    if (nextMs < 0)
        timer->stop();
    else if (!timer->isActive() || timer->remainingTime() > nextMs)
        timer->start(nextMs);
}

}  // namespace

void servePlatformMessages(QObject* owner) {
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, owner, [timer] {
        plat::pumpMessages();
        armFor(timer, plat::nextTimerMs());
    });
    int fd = plat::connectionFd();
    if (fd >= 0) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
        QObject::connect(notifier, &QSocketNotifier::activated, owner, [timer] {
            plat::pumpMessages();
            armFor(timer, plat::nextTimerMs());
        });
    }
    // Dispatching here could run a dialog inside Qt's own loop step: leave that to the timer.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(owner->thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, owner, [timer] {
            armFor(timer, plat::messagesWaiting() ? 0 : plat::nextTimerMs());
        });
    timer->start(0);
}

}  // namespace kw
