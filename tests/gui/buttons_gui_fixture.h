// What the Buttons page's GUI tests share: one X server, one QApplication and one device root
// per test program (with the data folder and the Start Menu folder emptied before each test),
// writing shortcuts and data files, and answering the modal windows the code under test opens.
#pragma once
#include <QApplication>
#include <QMessageBox>
#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "support/device_root.h"
#include "support/xserver.h"
#include "shared/profile.h"
#include "shared/profile_table.h"
#include "shared/settings.h"
#include "settings/app_state.h"

namespace kwtest {

inline DeviceRoot& guiRoot() {
    static DeviceRoot root = [] {
        sharedXServer();
        DeviceRoot made = makeDeviceRoot();
        static int argc = 1;
        static char name[] = "gui_test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        return made;
    }();
    // Registered after root is made, so that it runs before root is destroyed.
    static const bool cleanup = std::atexit([] { removeDeviceRoot(guiRoot()); }) == 0;
    (void)cleanup;
    return root;
}

inline std::string dataFile(const std::string& name) {
    return hostFile(guiRoot(), "\\My Documents\\keyWarden\\" + name);
}
inline std::string startMenuFile(const std::string& name) {
    return hostFile(guiRoot(), "\\Windows\\Start Menu\\" + name);
}
inline bool hostExists(const std::string& path) { return std::filesystem::exists(path); }

// A ".lnk" shortcut of the device: "NN#target".
inline void addShortcut(const std::string& relativePath, const std::string& target = "/bin/true") {
    std::string path = startMenuFile(relativePath);
    makeFolders(std::filesystem::path(path).parent_path().string());
    writeHostFile(path, std::to_string(target.size()) + "#" + target);
}

// Empties both folders and the program's state, so that every test starts alike.
inline void resetDevice() {
    DeviceRoot& root = guiRoot();
    for (const char* folder : {"\\My Documents\\keyWarden", "\\Windows\\Start Menu"}) {
        std::string path = hostFile(root, folder);
        std::filesystem::remove_all(path);
        makeFolders(path);
    }
    kw::resolveFolders();
    kw::settings = kw::Settings{};
    kw::clearProfile(kw::defaultProfile);
    kw::clearProfile(kw::appProfile);
    kw::profileTable.entries.clear();
    kw::appState.defaultSelected = true;
    kw::appState.currentProfile.clear();
    kw::appState.noDefaultsShown = false;
    kw::appState.recState = kw::REC_IDLE;
}

// Runs act on the next modal window once it is up (polled, so nested dialogs work).
inline void whenModal(std::function<void(QWidget*)> act, QWidget* besides = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act, besides] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == besides || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

// Answers the next message box with button, noting its text.
inline void answerMessage(QMessageBox::StandardButton button, QString* seen = nullptr,
                          QWidget* besides = nullptr) {
    whenModal(
        [button, seen](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) return;
            if (seen != nullptr) *seen = box->windowTitle() + "|" + box->text();
            box->button(button)->click();
        },
        besides);
}

// Types a file's path into an open-file dialog and accepts it, once the dialog has settled in
// its folder (it loads the folder in the background and clears the name field when done).
inline void typeFileName(QFileDialog* dialog, const std::string& hostPath) {
    QTimer::singleShot(300, dialog, [dialog, hostPath] {
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(hostPath));
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    });
}

}  // namespace kwtest
