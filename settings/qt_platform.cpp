// keyWarden's Qt platform plugin (see qt_platform.h).
#include "settings/qt_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

#include <cstdio>
#include <string>

#include "plat/session.h"
#include "plat/window.h"

namespace kw {

namespace {

// Whether a platform plugin offers key, looked for where Qt looks (the folder the user named,
// then "platforms" in each plugin folder), by the plugin's own metadata: nothing is loaded.
bool hasPlatformPlugin(const QString& key) {
    QStringList folders;
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM_PLUGIN_PATH"))
        folders << qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    for (const QString& path : QCoreApplication::libraryPaths()) folders << path + QStringLiteral("/platforms");
    for (const QString& folder : folders) {
        QDir dir(folder);
        for (const QString& file : dir.entryList(QDir::Files)) {
            QPluginLoader plugin(dir.filePath(file));
            const QJsonArray keys =
                plugin.metaData().value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
            for (const auto& k : keys)
                if (k.toString().compare(key, Qt::CaseInsensitive) == 0) return true;
        }
    }
    return false;
}

}  // namespace

bool chooseQtPlatform() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
    // Qt would abort with a message of its own where the display server does not answer.
    if (std::string why = plat::displayServerProblem(); !why.empty()) {
        std::fprintf(stderr, "keyWarden: cannot start: %s\n", why.c_str());
        return false;
    }
    bool xDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!plat::isWaylandSession()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    if (hasPlatformPlugin(QStringLiteral("wayland"))) {
        // A plugin that is there but fails to connect still leaves the X display.
        qputenv("QT_QPA_PLATFORM", xDisplay ? "wayland;xcb" : "wayland");
        return true;
    }
    if (xDisplay) {
        std::fprintf(stderr, "keyWarden: Qt's Wayland platform plugin is missing (package qt6-wayland); "
                             "the window opens on the X display %s instead\n", qgetenv("DISPLAY").constData());
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    std::fprintf(stderr, "keyWarden: Qt's Wayland platform plugin is missing (package qt6-wayland), and there "
                         "is no X display to open the window on instead\n");
    return false;
}

}  // namespace kw
