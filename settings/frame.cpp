// The main window and its frame. The window is a Qt top-level that the platform adopts, so the
// service finds it by class and title and its posted messages arrive in mainWindowProc; the
// frame is a tab widget with the tabs at the bottom, as on the device.
#include "settings/frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "plat/messages.h"
#include "plat/window.h"
#include "settings/about_page.h"
#include "settings/app_state.h"
#include "settings/buttons_page.h"
#include "settings/help.h"
#include "settings/lang_text_qt.h"
#include "settings/pictures.h"
#include "settings/recording.h"
#include "settings/service_link.h"
#include "settings/settings_page.h"
#include "shared/settings.h"

namespace kw {

namespace {

QPointer<QTabWidget> tabs;

// Turns the window's close event (window manager, keyboard) into the shutdown.
struct MainWindowHooks : QObject {
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) closeMainWindow();
        return false;
    }
};

// A page container whose page is made the first time its tab is shown.
QWidget* lazyPageHolder(QTabWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    return holder;
}

void fillHolder(QWidget* holder, QWidget* (*create)(QWidget*)) {
    if (!holder || holder->layout()->count() > 0) return;
    holder->layout()->addWidget(create(holder));
}

QWidget* buildFrame(QWidget* mainWindow) {
    auto* frame = new QWidget(mainWindow);
    frame->setObjectName(QStringLiteral("frameDialog"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);

    tabs = new QTabWidget(frame);
    tabs->setObjectName(QStringLiteral("pageSheet"));
    tabs->setTabPosition(QTabWidget::South);
    tabs->setDocumentMode(true);
    tabs->setUsesScrollButtons(false);
    tabs->tabBar()->setExpanding(false);
    // Long titles ("Configuraciones") are shortened rather than widening the window past a
    // 240-pixel screen.
    tabs->setElideMode(Qt::ElideRight);
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));

    auto* buttonsHolder = lazyPageHolder(tabs);
    auto* settingsHolder = lazyPageHolder(tabs);
    auto* aboutHolder = lazyPageHolder(tabs);
    tabs->addTab(buttonsHolder, toQString(getLangText(2, u"Buttons")));
    tabs->addTab(settingsHolder, toQString(getLangText(1, u"Settings")));
    tabs->addTab(aboutHolder, toQString(getLangText(3, u"About")));
    // The Buttons page comes with the frame; the others when first shown.
    fillHolder(buttonsHolder, createButtonsPage);
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [=](int index) {
        if (index == 1) fillHolder(settingsHolder, createSettingsPage);
        if (index == 2) fillHolder(aboutHolder, createAboutPage);
    });

    auto* done = new QToolButton(tabs);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setText(QStringLiteral("OK"));
    done->setFocusPolicy(Qt::NoFocus);
    tabs->setCornerWidget(done, Qt::BottomRightCorner);
    QObject::connect(done, &QToolButton::clicked, tabs, frameDone);

    layout->addWidget(tabs);
    return frame;
}

// On a device-sized screen the program fills it, as a full-screen dialog would; on a desktop
// it opens at one and a half times the device's size.
void placeMainWindow(QWidget* window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 240, 320);
    if (area.width() <= 480 || area.height() <= 640)
        window->setGeometry(area);
    else
        window->resize(360, 480);
}

}  // namespace

QWidget* createMainWindow() {
    auto* window = new QWidget(nullptr);
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setWindowTitle(toQString(kSettingsTitle));
    window->setWindowIcon(appIcon());
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    appState.mainWindow = window;
    appState.frameDialog = buildFrame(window);
    layout->addWidget(appState.frameDialog);
    placeMainWindow(window);

    plat::Window id = plat::adoptWindow(static_cast<plat::Window>(window->winId()),
                                        kMainWindowClass, kSettingsTitle, mainWindowProc);
    if (id == plat::kNoWindow) {
        appState.mainWindow = nullptr;
        appState.frameDialog = nullptr;
        delete window;
        return nullptr;
    }
    appState.mainWindowId = id;
    window->installEventFilter(new MainWindowHooks(window));
    QObject::connect(window, &QObject::destroyed, [] {
        appState.mainWindow = nullptr;
        appState.mainWindowId = plat::kNoWindow;
    });
    window->show();
    return window;
}

plat::LResult mainWindowProc(plat::Window window, std::uint32_t message, plat::WParam wParam,
                             plat::LParam lParam) {
    switch (message) {
    case plat::WM_HOTKEY:
        // While learning, every key the page took arrives here; otherwise only the service's
        // forwarded button 4 of an armed recording.
        if (settingsPageState.learning) {
            onLearnedKey(wParam);
            return 1;
        }
        if (onRecordHotKey()) return 1;
        break;
    case plat::WM_CLOSE:
    case plat::WM_DESTROY:
        closeMainWindow();
        // The window is Qt's: it is closed through Qt, never destroyed behind its back.
        if (QWidget* w = appState.mainWindow) QTimer::singleShot(0, w, &QWidget::close);
        return 0;
    default:
        break;
    }
    return plat::defWindowProc(window, message, wParam, lParam);
}

void closeMainWindow() {
    if (!appState.frameDialog) return;
    QWidget* frame = appState.frameDialog;
    appState.frameDialog = nullptr;
    frame->hide();
    frame->deleteLater();
    writeSettings();
    postToService(MSG_REFRESH_SETTINGS);
    QCoreApplication::exit(0);
}

void frameDone() {
    applyButtonsPage();
    applySettingsPage();
    if (QWidget* w = appState.mainWindow) w->close();
}

QTabWidget* frameTabs() { return tabs; }

}  // namespace kw
