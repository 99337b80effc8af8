// A stand-in for Phosh's on-screen keyboard on the session bus: owns "sm.puri.OSK0" and
// serves its interface at /sm/puri/OSK0 (the property Visible, the method SetVisible), printing
// "ready" once it is on the bus and "visible 0|1" for every SetVisible.
//
//   kwosk
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

struct Keyboard : QDBusVirtualObject {
    bool visible = false;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantList args = message.arguments();
        if (message.member() == "Get" && args.value(1).toString() == "Visible") {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(visible))));
            return true;
        }
        if (message.member() == "SetVisible" && args.size() == 1) {
            visible = args.value(0).toBool();
            std::printf("visible %d\n", visible ? 1 : 0);
            std::fflush(stdout);
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Keyboard keyboard;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject("/sm/puri/OSK0", &keyboard) ||
        !bus.registerService("sm.puri.OSK0")) {
        std::fprintf(stderr, "kwosk: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
