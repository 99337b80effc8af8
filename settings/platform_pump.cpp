// The platform's messages arrive on its own X connection. Qt watches that connection's socket;
// a timer covers the platform's timers and any event the connection read ahead into its queue
// while answering another call, which the socket alone would not announce.
#include "settings/platform_pump.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#include "plat/window.h"

namespace kw {

namespace {
constexpr int kIdlePumpMs = 50;
}

void servePlatformMessages(QObject* owner) {
    int fd = plat::connectionFd();
    if (fd >= 0) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
        QObject::connect(notifier, &QSocketNotifier::activated, owner, [] { plat::pumpMessages(); });
    }
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, owner, [timer] {
        plat::pumpMessages();
        int next = plat::nextTimerMs();
        timer->start(next < 0 ? kIdlePumpMs : std::clamp(next, 0, kIdlePumpMs));
    });
    timer->start(0);
}

}  // namespace kw
