// The accessibility tree of a program, read and acted on from a test over D-Bus as a screen
// reader or another assistive program does: a private session bus, the accessibility bus it
// starts on demand, the showing objects with their names, labels, states and extents, and
// their actions and focus.
#pragma once
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRect>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

namespace kwtest {

// One object of the accessibility tree.
struct Node {
    QString service, path;  // where it is on the bus
    QString role;
    QString name;
    QString description;  // a tooltip is read as the description
    QStringList labels;  // the names of the labels it is labelled by
    bool showing = false;
    QRect extents;  // on the screen
};

inline constexpr unsigned kStateShowing = 25;      // in the first word of GetState
inline constexpr unsigned kRelationLabelledBy = 2;

// The (bus name, object path) references of an "a(so)" array, read from where arg stands.
inline std::vector<std::pair<QString, QString>> references(const QDBusArgument& arg) {
    std::vector<std::pair<QString, QString>> out;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> service >> path;
        arg.endStructure();
        out.emplace_back(service, path.path());
    }
    arg.endArray();
    return out;
}

// Reads the accessibility tree of the one application on the accessibility bus.
struct TreeReader {
    QDBusConnection bus;

    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(args);
        return bus.call(m, QDBus::Block, 5000);
    }
    QString property(const QString& service, const QString& path, const QString& property) {
        QDBusMessage reply = call(service, path, "org.freedesktop.DBus.Properties", "Get",
                                  {QStringLiteral("org.a11y.atspi.Accessible"), property});
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    }
    QString name(const QString& service, const QString& path) {
        return property(service, path, QStringLiteral("Name"));
    }
    std::vector<std::pair<QString, QString>> children(const QString& service, const QString& path) {
        QDBusMessage reply = call(service, path, "org.a11y.atspi.Accessible", "GetChildren");
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        return references(reply.arguments().value(0).value<QDBusArgument>());
    }
    Node node(const QString& service, const QString& path) {
        Node n;
        n.service = service;
        n.path = path;
        n.name = name(service, path);
        n.description = property(service, path, QStringLiteral("Description"));
        QDBusMessage role = call(service, path, "org.a11y.atspi.Accessible", "GetRoleName");
        n.role = role.arguments().value(0).toString();
        QDBusMessage state = call(service, path, "org.a11y.atspi.Accessible", "GetState");
        if (state.type() == QDBusMessage::ReplyMessage) {
            const QDBusArgument words = state.arguments().value(0).value<QDBusArgument>();
            words.beginArray();
            if (!words.atEnd()) {
                uint first = 0;
                words >> first;
                n.showing = (first >> kStateShowing) & 1u;
            }
            while (!words.atEnd()) {
                uint rest = 0;
                words >> rest;
            }
            words.endArray();
        }
        QDBusMessage relations = call(service, path, "org.a11y.atspi.Accessible", "GetRelationSet");
        if (relations.type() == QDBusMessage::ReplyMessage) {
            const QDBusArgument set = relations.arguments().value(0).value<QDBusArgument>();
            set.beginArray();
            while (!set.atEnd()) {
                uint type = 0;
                set.beginStructure();
                set >> type;
                for (const auto& [target, targetPath] : references(set))
                    if (type == kRelationLabelledBy) n.labels.append(name(target, targetPath));
                set.endStructure();
            }
            set.endArray();
        }
        QDBusMessage box = call(service, path, "org.a11y.atspi.Component", "GetExtents",
                                {QVariant::fromValue(uint(0))});
        if (box.type() == QDBusMessage::ReplyMessage) {
            const QDBusArgument r = box.arguments().value(0).value<QDBusArgument>();
            int x = 0, y = 0, w = 0, h = 0;
            r.beginStructure();
            r >> x >> y >> w >> h;
            r.endStructure();
            n.extents = QRect(x, y, w, h);
        }
        return n;
    }
    // Its first action (a button's press), as an assistive program triggers it.
    bool doAction(const Node& n, int index = 0) {
        QDBusMessage reply = call(n.service, n.path, "org.a11y.atspi.Action", "DoAction",
                                  {QVariant::fromValue(index)});
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }
    // The text it holds (a text field's contents).
    QString text(const Node& n) {
        QDBusMessage reply = call(n.service, n.path, "org.a11y.atspi.Text", "GetText",
                                  {QVariant::fromValue(0), QVariant::fromValue(-1)});
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString()
                                                          : QString();
    }
    // The keyboard focus to it.
    bool grabFocus(const Node& n) {
        QDBusMessage reply = call(n.service, n.path, "org.a11y.atspi.Component", "GrabFocus");
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }
    // Every showing object below the registry's root, depth first.
    std::vector<Node> showing() {
        std::vector<Node> out;
        std::function<void(const QString&, const QString&, int)> walk =
            [&](const QString& service, const QString& path, int depth) {
                Node n = node(service, path);
                // The application object itself is never "showing"; its windows are.
                if (depth > 1 && !n.showing) return;
                if (depth > 1) out.push_back(n);
                if (depth > 40) return;
                for (const auto& [s, p] : children(service, path)) walk(s, p, depth + 1);
            };
        walk("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", 0);
        return out;
    }
};

// The object read as name: by its own name, or by a label it is labelled by (a screen reader
// reads "Language:" and then the combo box with its value).
inline const Node* named(const std::vector<Node>& nodes, const QString& name) {
    for (const Node& n : nodes)
        if (n.name == name || n.labels.contains(name + ":")) return &n;
    return nullptr;
}

// A private session bus listening in folder; false when it did not come up.
inline bool startSessionBus(const std::string& folder, Child& bus, std::string& address) {
    std::string socket = folder + "/session_bus";
    bus = spawn("/usr/bin/dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + socket});
    if (!waitFor([&] { return std::filesystem::exists(socket); }, 10000)) return false;
    address = "unix:path=" + socket;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    return true;
}

// The accessibility bus's address, which the session bus starts on demand; empty when none
// came within ms.
inline QString accessibilityBusAddress(const std::string& sessionAddress, int ms) {
    QDBusConnection session =
        QDBusConnection::connectToBus(QString::fromStdString(sessionAddress), "session");
    QString address;
    waitFor(
        [&] {
            QDBusMessage reply = session.call(QDBusMessage::createMethodCall(
                "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
            if (reply.type() != QDBusMessage::ReplyMessage) return false;
            address = reply.arguments().value(0).toString();
            return !address.isEmpty();
        },
        ms);
    return address;
}

}  // namespace kwtest
