// The platform's messages arrive through one descriptor that gathers its X connection, the
// device-host link, posts from other threads and messages a call read ahead; Qt watches it. A
// timer runs only while the platform has one of its timers pending. Idle, nothing wakes the
// program.
#include "settings/platform_pump.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "plat/window.h"

namespace kw {

void servePlatformMessages(QObject* owner) {
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    auto pump = [timer] {
        // The session ends (logout): Qt's loop ends, and keyWarden with its own shutdown.
        if (!plat::pumpMessages()) QCoreApplication::quit();
        // Timers set since (by the messages or by the program) are counted here.
        int next = plat::nextTimerMs();
        if (next < 0)
            timer->stop();
        else
            timer->start(next);
    };
    QObject::connect(timer, &QTimer::timeout, owner, pump);
    int fd = plat::connectionFd();
    if (fd >= 0) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
        QObject::connect(notifier, &QSocketNotifier::activated, owner, pump);
    }
    timer->start(0);
}

}  // namespace kw
