// The Settings page. Learning mode takes the key codes 0x20..0xCF away from the service and
// whoever else holds them, so that a pressed hardware button reports its code here; leaving
// it writes the settings and asks the service to take its keys again.
//
// The learning hot keys are registered for the main window, the platform window of this
// program: the page itself is a Qt widget without a window of its own that the hot-key
// broker could address, and the main window's procedure hands them on to this page.
#include "settings/settings_page.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <array>
#include <cstdio>

#include "plat/hotkey.h"
#include "plat/process.h"
#include "plat/window.h"
#include "settings/access_names.h"
#include "settings/app_state.h"
#include "settings/help.h"
#include "settings/key_tips.h"
#include "settings/lang_text_qt.h"
#include "settings/page_layout.h"
#include "settings/pictures.h"
#include "settings/questions.h"
#include "settings/service_link.h"
#include "shared/hotkeys.h"
#include "shared/settings.h"

namespace kw {

SettingsPageState settingsPageState;

namespace {

constexpr std::uint32_t kFirstLearnCode = 0x20;
constexpr std::uint32_t kLastLearnCode = 0xCF;

struct SettingsPageControls {
    QWidget* page = nullptr;
    QSlider* delay = nullptr;             // 1015
    QComboBox* language = nullptr;        // 1022
    QToolButton* startLearning = nullptr; // 1043
    QToolButton* stopLearning = nullptr;  // 1044
    std::array<QToolButton*, 5> buttons{}; // 1031 + p
    QLabel* code = nullptr;               // 1037
    QLabel* keyName = nullptr;            // the name of the key the code stands for
};

SettingsPageControls controls;

QString codeText(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(code));
    return QString::fromLatin1(text);
}

// The code and the name of its key; the picture buttons' tips follow the table.
void showCode(std::uint32_t code) {
    controls.code->setText(codeText(code));
    controls.keyName->setText(keyNameText(code));
    controls.keyName->setToolTip(controls.keyName->text());
    refreshButtonTips();
}

QLabel* addLabel(QWidget* page, int id, unsigned textId, std::u16string_view english, int x, int y,
                 int w, int h, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new QLabel(page);
    if (id > 0) label->setObjectName(QStringLiteral("control%1").arg(id));
    getLangText(textId, label, english);
    label->setAlignment(align);
    label->setWordWrap(true);
    placeDlu(label, x, y, w, h);
    return label;
}

QLabel* addPlainLabel(QWidget* page, const QString& text, int x, int y, int w, int h) {
    auto* label = new QLabel(text, page);
    placeDlu(label, x, y, w, h);
    return label;
}

using UnregisterProc = plat::UnregisterFunc1Proc;

// Calls fn with "UnregisterFunc1" of "coredll.dll"; nothing when the library or the export is
// missing.
template <typename Fn>
void withUnregisterFunc1(Fn fn) {
    plat::Module core = plat::loadLibrary(u"coredll.dll");
    if (!core) return;
    auto proc = reinterpret_cast<UnregisterProc>(plat::getProcAddress(core, "UnregisterFunc1"));
    if (proc) fn(proc);
    plat::freeLibrary(core);
}

void onButtonTapped(int p) {
    SettingsPageState& s = settingsPageState;
    s.learnPart = p;
    if (p == s.learnShown) return;
    setPicture(controls.buttons[static_cast<std::size_t>(s.learnShown)], buttonPicture(s.learnShown, false));
    s.learnShown = p;
    setPicture(controls.buttons[static_cast<std::size_t>(p)], buttonPicture(p, true));
    showCode(buttonKeyTable.entry(static_cast<std::size_t>(p) + 1));
}

void startLearning() {
    controls.startLearning->hide();
    controls.stopLearning->show();
    settingsPageState.learning = true;
    setLearningKeys(appState.mainWindowId, true);
}

void stopLearning() {
    controls.stopLearning->hide();
    controls.startLearning->show();
    settingsPageState.learning = false;
    setLearningKeys(appState.mainWindowId, false);
    // The registry first: the service reads it when the message arrives.
    writeSettings();
    postToService(MSG_RELOAD_KEYS);
}

void unmapButton() {
    if (!askYesNo(controls.page, getLangText(39, u"Do you really want to disable this button? "
                                                 u"Can be remapped later.")))
        return;
    std::size_t entry = static_cast<std::size_t>(settingsPageState.learnPart) + 1;
    std::uint32_t current = buttonKeyTable.entry(entry);
    plat::Window service = plat::findWindow(kServiceClass, kServiceTitle);
    if (service != plat::kNoWindow && current != 0)
        withUnregisterFunc1([&](UnregisterProc proc) { setHotKey(proc, current, service, false); });
    buttonKeyTable.entry(entry) = 0;
    settings.remapped = 1;
    showCode(0);
}

// Template positions of the five hardware buttons, in the device's own arrangement.
struct ButtonPlace {
    int id, x, y;
};
constexpr std::array<ButtonPlace, 5> kButtonPlaces = {{
    {1031, 46, 82}, {1032, 59, 70}, {1033, 88, 70}, {1034, 101, 82}, {1035, 18, 71}}};

}  // namespace

QWidget* createSettingsPage(QWidget* parent) {
    QWidget* page = createPage(parent, 1, u"Settings");
    page->setObjectName(QStringLiteral("settingsPage"));
    controls = SettingsPageControls{};
    controls.page = page;
    appState.settingsPage = page;
    settingsPageState.learnPart = 0;
    settingsPageState.learnShown = 0;

    addPlainLabel(page, QStringLiteral("0.3"), 54, 15, 12, 8);
    addPlainLabel(page, QStringLiteral("2.0"), 113, 15, 12, 8);
    // Wider than the template's line, centred on it: the translations need two lines.
    QLabel* delayLabel = addLabel(page, 1026, 29, u"Hold Delay:", 2, 21, 48, 16);
    controls.delay = new QSlider(Qt::Horizontal, page);
    controls.delay->setObjectName(QStringLiteral("control1015"));
    controls.delay->setTickPosition(QSlider::NoTicks);
    placeDlu(controls.delay, 51, 22, 73, 15);
    nameByLabel(controls.delay, delayLabel);

    QLabel* languageLabel = addLabel(page, 1021, 9, u"Language:", 2, 40, 52, 12);
    controls.language = new QComboBox(page);
    controls.language->setObjectName(QStringLiteral("control1022"));
    placeDlu(controls.language, 55, 39, 70, 13);
    nameByLabel(controls.language, languageLabel);

    addLabel(page, 1042, 30, u"Learning mode:", 2, 54, 61, 14);
    controls.startLearning = createPictureButton(page, kPictureStartLearning, 64, 57, 17, 9);
    controls.startLearning->setObjectName(QStringLiteral("control1043"));
    controls.startLearning->setAccessibleName(accessName(AccessName::startLearning));
    controls.stopLearning = createPictureButton(page, kPictureStopLearning, 64, 57, 17, 9);
    controls.stopLearning->setObjectName(QStringLiteral("control1044"));
    controls.stopLearning->setAccessibleName(accessName(AccessName::stopLearning));

    for (std::size_t p = 0; p < kButtonPlaces.size(); ++p) {
        const ButtonPlace& place = kButtonPlaces[p];
        QToolButton* b = createPictureButton(page, buttonPicture(static_cast<int>(p), p == 0),
                                             place.x, place.y, 17, 15);
        b->setObjectName(QStringLiteral("control%1").arg(place.id));
        b->setAccessibleName(buttonAccessName(static_cast<int>(p)));
        controls.buttons[p] = b;
        QObject::connect(b, &QToolButton::clicked, page, [p] { onButtonTapped(static_cast<int>(p)); });
    }

    // The row starts further left than the template: the key's name follows the code, so that
    // a user knows 0xC1 as the key XF86Launch1 (KEY_PROG1).
    addLabel(page, 0, 31, u"Code:", 2, 101, 25, 8, Qt::AlignRight | Qt::AlignVCenter);
    controls.code = new QLabel(page);
    controls.code->setObjectName(QStringLiteral("control1037"));
    controls.code->setAlignment(Qt::AlignCenter);
    controls.code->setFrameShape(QFrame::Box);
    placeDlu(controls.code, 29, 100, 24, 10);
    QToolButton* unmap = createPictureButton(page, kPictureDelete, 55, 102, 11, 9);
    unmap->setObjectName(QStringLiteral("control1058"));
    unmap->setAccessibleName(accessName(AccessName::unmapButton));
    QLabel* hint = addLabel(page, 1057, 32,
                            u"Replaces default button mapping. Click button above, then click "
                            u"matching device button.",
                            3, 113, 137, 33, Qt::AlignLeft | Qt::AlignTop);
    hint->setObjectName(QStringLiteral("control1057"));
    addHelpSymbol(page, kTopicSettings);

    controls.keyName = new QLabel(page);
    controls.keyName->setObjectName(QStringLiteral("keyName"));
    controls.keyName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    controls.keyName->setWordWrap(true);
    placeDlu(controls.keyName, 68, 98, 73, 14);
    showCode(buttonKeyTable.entry(1));
    {
        QSignalBlocker block(controls.language);
        controls.language->clear();
        controls.language->addItems({QStringLiteral("English"), QStringLiteral("Deutsch"),
                                     QString::fromUtf8("Espa\xC3\xB1ol")});
        controls.language->setCurrentIndex(settings.lang >= 0 && settings.lang <= 2 ? settings.lang : -1);
    }
    {
        QSignalBlocker block(controls.delay);
        controls.delay->setRange(0, 1700);
        controls.delay->setValue(settings.delay);
    }
    controls.stopLearning->hide();
    controls.startLearning->show();

    QObject::connect(controls.startLearning, &QToolButton::clicked, page, startLearning);
    QObject::connect(controls.stopLearning, &QToolButton::clicked, page, stopLearning);
    QObject::connect(unmap, &QToolButton::clicked, page, unmapButton);
    QObject::connect(page, &QObject::destroyed, [] {
        controls = SettingsPageControls{};
        appState.settingsPage = nullptr;
    });
    layoutPage(page);
    return page;
}

void setLearningKeys(plat::Window window, bool on) {
    withUnregisterFunc1([&](UnregisterProc proc) {
        for (std::uint32_t code = kFirstLearnCode; code <= kLastLearnCode; ++code)
            setHotKey(proc, code, window, on);
    });
}

void onLearnedKey(std::uint32_t code) {
    if (!controls.page) return;
    buttonKeyTable.entry(static_cast<std::size_t>(settingsPageState.learnPart) + 1) = code;
    settings.remapped = 1;
    showCode(code);
}

void applySettingsPage() {
    if (!controls.page) return;
    settings.delay = controls.delay->value();
    // No selection keeps the language in force rather than storing an invalid one.
    if (int index = controls.language->currentIndex(); index >= 0) settings.lang = index;
    appState.helpPrefix = helpPrefixFor(settings.lang);
    if (settingsPageState.learning) {
        setLearningKeys(appState.mainWindowId, false);
        settingsPageState.learning = false;
    }
}

}  // namespace kw
