// The Buttons page, the profile editor: the application list with its delete symbol, the device
// picture with its five buttons and the navigation pad, the three assignments of the selected
// part with their save symbols, and the two check boxes. Assignments reach the profile image
// only through the save symbols; profile files are written when the user turns to another
// profile and at the done button.
#include "settings/buttons_page.h"
#include "settings/lang_text_qt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "plat/files.h"
#include "plat/process.h"
#include "plat/text.h"
#include "settings/access_names.h"
#include "settings/action_choices.h"
#include "settings/app_state.h"
#include "settings/event_hook.h"
#include "settings/help.h"
#include "settings/inherited_mark.h"
#include "settings/key_tips.h"
#include "settings/lang_text.h"
#include "settings/page_layout.h"
#include "settings/pictures.h"
#include "settings/profile_status.h"
#include "settings/program_lists.h"
#include "settings/questions.h"
#include "shared/profile.h"
#include "shared/profile_select.h"
#include "shared/profile_table.h"
#include "shared/settings.h"

namespace kw {

namespace {

// The pad picture's size in its own pixels; the direction thresholds are given in these.
constexpr int kPadWidth = 70;
constexpr int kPadHeight = 30;
// The pad's hit area reaches this many of its pixels below the picture.
constexpr int kPadStripBelow = 3;
constexpr int kFirstPadPart = 5;

struct ButtonsPageState {
    int selectedPart = 0;
    int shownPart = 0;
    unsigned unsavedMask = 0;  // bit k: the combo box of kind k changed and is not stored
    bool profileDirty = false;
    bool noNavShown = false;
    bool defaultNoNav = false;
};

struct ButtonsPageWidgets {
    QWidget* page = nullptr;
    QComboBox* appList = nullptr;
    std::array<QToolButton*, 5> buttons{};
    QLabel* pad = nullptr;
    std::array<QLabel*, 3> rowLabels{};
    std::array<QComboBox*, 3> boxes{};
    std::array<QToolButton*, 3> saveSymbols{};
    QCheckBox* noNavBox = nullptr;
    QCheckBox* noDefaultsBox = nullptr;
    QLabel* status = nullptr;  // what the making of a profile did
};

ButtonsPageState pageState;
ButtonsPageWidgets w;
std::u16string startMenu;

// The profile's file name, or none when the name would not stay a plain file of the data
// folder (a Start Menu entry may be named anything).
std::optional<std::u16string> profileFileName(std::u16string_view name) {
    std::optional<std::u16string> fileName = findProfileByModule(name, std::nullopt);
    if (!fileName || !isSafeFileName(*fileName)) return std::nullopt;
    return fileName;
}

void saveDefaultProfile() {
    saveProfile(defaultProfile, u"default", false, w.noNavBox->isChecked());
    pageState.defaultNoNav = w.noNavBox->isChecked();
}

void saveApplicationProfile() {
    if (!profileFileName(appState.currentProfile)) return;
    saveProfile(appProfile, appState.currentProfile, w.noDefaultsBox->isChecked(),
                w.noNavBox->isChecked());
}

void drawPart(int part, bool highlighted) {
    if (part < kFirstPadPart) {
        setPicture(w.buttons[static_cast<std::size_t>(part)], buttonPicture(part, highlighted));
        return;
    }
    int id = highlighted ? kPicturePadFirst + (part - kFirstPadPart) : kPicturePad;
    w.pad->setPixmap(picture(id, pictureScale(w.page)));
    w.pad->setProperty("pictureId", id);
}

void setRowStates(bool enable, bool padFlag) {
    w.rowLabels[0]->setEnabled(enable);
    w.boxes[0]->setEnabled(enable);
    w.saveSymbols[0]->setEnabled(enable);
    for (std::size_t k = 1; k < 3; ++k) {
        for (QWidget* control : {static_cast<QWidget*>(w.rowLabels[k]),
                                 static_cast<QWidget*>(w.boxes[k]),
                                 static_cast<QWidget*>(w.saveSymbols[k])}) {
            control->setVisible(!padFlag);
            control->setEnabled(enable);
        }
    }
}

void markUnsaved(ActionKind kind) {
    // What the user chose or typed is the profile's own, whatever it was before.
    markInherited(w.boxes[kind], false);
    pageState.unsavedMask |= 1u << kind;
    setPicture(w.saveSymbols[kind], kPictureUnsaved);
    w.saveSymbols[kind]->repaint();
}

// A save symbol tapped. A store that fails (the application's profile cannot be made) keeps
// the red symbol: the change is still not in the profile. An abandoned pick leaves the row
// showing what is stored, so it counts as unchanged.
// Says what the making of a profile did; a store that made nothing leaves the word as it was.
void showProfileStatus(ProfileLearning learned) {
    if (learned == ProfileLearning::none) return;
    w.status->setText(profileStatusText(learned, toQString(appState.currentProfile)));
    w.status->setVisible(true);
}

void clearProfileStatus() {
    w.status->clear();
    w.status->setVisible(false);
}

void tapSave(ActionKind kind) {
    unsigned bit = 1u << kind;
    if ((pageState.unsavedMask & bit) == 0) return;
    ProfileLearning learned = ProfileLearning::none;
    StoreResult result =
        storeAction(w.page, appState.defaultSelected, pageState.selectedPart, kind, &learned);
    showProfileStatus(learned);
    if (result == StoreResult::failed) return;
    setPicture(w.saveSymbols[kind], kPictureSaved);
    if (!appState.defaultSelected && result == StoreResult::stored) pageState.profileDirty = true;
    pageState.unsavedMask &= ~bit;
}

void dropUnsaved() {
    for (QToolButton* symbol : w.saveSymbols) setPicture(symbol, kPictureSaved);
    pageState.unsavedMask = 0;
}

// The rows show the stored actions again: whatever was changed in them is gone, and what they
// show now (display forms among it) must never be stored as typed text.
void showStoredRows() {
    showPartActions(w.page, appState.defaultSelected, pageState.selectedPart);
    dropUnsaved();
}

// Asked before another profile or another part is shown.
void askUnsaved() {
    if (pageState.unsavedMask == 0) return;
    if (askYesNo(w.page, langText(settings.lang, 38,
                                  u"You haven't saved changes. Do you want to save these now?"))) {
        tapSave(hold);
        tapSave(doubleClick);
        tapSave(press);
    }
    dropUnsaved();
}

void onNoNavigation() {
    pageState.noNavShown = w.noNavBox->isChecked();
    if (pageState.selectedPart >= kFirstPadPart) setRowStates(!pageState.noNavShown, true);
    pageState.profileDirty = true;
}

void onNoDefaults() {
    appState.noDefaultsShown = w.noDefaultsBox->isChecked();
    showStoredRows();
    pageState.profileDirty = true;
}

void refillApplications() {
    fillProgramLists(startMenu, w.appList, nullptr, nullptr, nullptr, true);
}

// Selects the list entry of an application whether or not it carries its "*" now.
void selectApplication(const std::u16string& name) {
    QSignalBlocker blocker(w.appList);
    QString bare = toQString(name);
    if (bare.startsWith(u'*')) bare.remove(0, 1);
    for (int i = 1; i < w.appList->count(); ++i) {
        QString entry = w.appList->itemText(i);
        if (entry.startsWith(u'*')) entry.remove(0, 1);
        if (QString::compare(entry, bare, Qt::CaseInsensitive) == 0) {
            w.appList->setCurrentIndex(i);
            return;
        }
    }
    int index = findEntryBeginningWith(w.appList, toQString(name));
    w.appList->setCurrentIndex(std::max(index, 0));
}

void loadApplicationProfile() {
    bool inherited = true;
    if (!appState.currentProfile.empty() && appState.currentProfile.front() == u'*') {
        appState.currentProfile.erase(0, 1);
        inherited = false;
    }
    std::optional<std::u16string> fileName = profileFileName(appState.currentProfile);
    ProfileFlags flags = decodeProfileFlags(
        loadProfile(appProfile, fileName ? fileName : std::optional<std::u16string>{}));
    appState.noDefaultsShown = flags.noDefaults;
    pageState.noNavShown = inherited ? pageState.defaultNoNav : flags.noNavigation;
    QSignalBlocker blocker(w.noDefaultsBox);
    w.noDefaultsBox->setChecked(appState.noDefaultsShown);
}

void chooseApplication(int index) {
    askUnsaved();
    clearProfileStatus();
    if (pageState.profileDirty || appState.defaultSelected) {
        if (appState.defaultSelected)
            saveDefaultProfile();
        else
            saveApplicationProfile();
    }
    if (index >= 1) {
        appState.currentProfile = fromQString(w.appList->itemText(index));
        appState.defaultSelected = false;
    } else {
        appState.defaultSelected = true;
    }
    pageState.unsavedMask = 0;
    if (pageState.profileDirty) {
        pageState.profileDirty = false;
        refillApplications();
        if (appState.defaultSelected) {
            QSignalBlocker blocker(w.appList);
            w.appList->setCurrentIndex(0);
        } else {
            selectApplication(appState.currentProfile);
        }
    }
    if (!appState.defaultSelected) {
        loadApplicationProfile();
    } else {
        QSignalBlocker blocker(w.appList);
        w.appList->setCurrentIndex(0);
        pageState.noNavShown = decodeProfileFlags(loadProfile(defaultProfile, std::nullopt)).noNavigation;
    }
    {
        QSignalBlocker blocker(w.noNavBox);
        w.noNavBox->setChecked(pageState.noNavShown);
    }
    onNoNavigation();
    pageState.profileDirty = false;
    w.noDefaultsBox->setVisible(!appState.defaultSelected);
    showPartActions(w.page, appState.defaultSelected, pageState.selectedPart);
}

void tapButton(int p) {
    askUnsaved();
    pageState.selectedPart = p;
    if (pageState.shownPart >= kFirstPadPart) setRowStates(true, false);
    if (pageState.selectedPart == pageState.shownPart) return;
    showPartActions(w.page, appState.defaultSelected, p);
    drawPart(pageState.shownPart, false);
    pageState.shownPart = p;
    drawPart(p, true);
}

// The pad's regions in its own pixels: up and down in the middle columns, left, centre and
// right in the middle band; the borders between them select nothing.
int padPart(int x, int y, int current) {
    if (y < 10 && x > 23 && x < 47) return 5;
    if (y > 20 && x > 23 && x < 47) return 6;
    if (y > 10 && y < 20) {
        if (x < 26) return 7;
        if (x <= 44) return 9;
        return 8;
    }
    return current;
}

void tapPad(QPoint at) {
    if (pageState.noNavShown) return;
    // Scaled back to the picture's own pixels, so the regions keep their order and borders at
    // any size of the page.
    int x = at.x() * kPadWidth / std::max(1, w.pad->width());
    int y = at.y() * kPadHeight / std::max(1, w.pad->height());
    if (at.x() < 0 || x >= kPadWidth || at.y() < 0 || y >= kPadHeight + kPadStripBelow) return;
    askUnsaved();
    pageState.selectedPart = padPart(x, y, pageState.selectedPart);
    if (pageState.selectedPart == pageState.shownPart) return;
    setRowStates(!pageState.noNavShown, true);
    showPartActions(w.page, appState.defaultSelected, pageState.selectedPart);
    drawPart(pageState.shownPart, false);
    pageState.shownPart = pageState.selectedPart;
    drawPart(pageState.shownPart, true);
}

void returnToDefaultProfile() {
    dropUnsaved();
    clearProfileStatus();
    refillApplications();
    {
        QSignalBlocker blocker(w.appList);
        w.appList->setCurrentIndex(0);
    }
    appState.defaultSelected = true;
    appState.currentProfile.clear();
    pageState.profileDirty = false;
    w.noDefaultsBox->setVisible(false);
    {
        QSignalBlocker blocker(w.noNavBox);
        w.noNavBox->setChecked(pageState.defaultNoNav);
    }
    pageState.noNavShown = pageState.defaultNoNav;
    if (pageState.selectedPart >= kFirstPadPart) setRowStates(!pageState.noNavShown, true);
    showPartActions(w.page, true, pageState.selectedPart);
}

void tapDelete() {
    QString entry = w.appList->currentText().left(99);
    if (!appState.defaultSelected && !entry.startsWith(u'*')) return;
    if (!askYesNo(w.page, langText(settings.lang, 34, u"Do you really want to delete profile?")))
        return;
    if (appState.defaultSelected) {
        plat::deleteFile(profilePath(u"Default"));
        showStoredRows();
        return;
    }
    std::optional<std::u16string> fileName = profileFileName(appState.currentProfile);
    if (!fileName) return;
    plat::deleteFile(profilePath(*fileName));
    auto& entries = profileTable.entries;
    auto found = std::find_if(entries.begin(), entries.end(), [&](const ProfileEntry& e) {
        return plat::equalsNoCase(e.name, *fileName);
    });
    if (found != entries.end()) entries.erase(found);
    returnToDefaultProfile();
}

QLabel* addLabel(QWidget* page, const QString& caption, int x, int y, int width, int height) {
    auto* label = new QLabel(caption, page);
    placeDlu(label, x, y, width, height);
    // A translation longer than its template room is drawn narrower rather than cut. Measured
    // in the device's 11-pixel face; the stretch holds at every size since the face scales.
    QFont deviceFont = label->font();
    deviceFont.setPixelSize(11);
    double room = width * kDeviceDluScale;
    int needed = QFontMetrics(deviceFont).horizontalAdvance(caption) + 2;
    if (needed > room) {
        QFont narrower;
        narrower.setStretch(static_cast<int>(100 * room / needed));
        label->setFont(narrower);
    }
    return label;
}

QComboBox* addActionBox(QWidget* page, ActionKind kind, int y) {
    auto* box = new QComboBox(page);
    box->setObjectName(QString::fromLatin1(actionBoxName(kind)));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(12);
    placeDlu(box, 47, y, 76, 13);
    // Only the user's own choices and typing count as changes, never a refill.
    QObject::connect(box, &QComboBox::activated, page, [kind] { markUnsaved(kind); });
    QObject::connect(box->lineEdit(), &QLineEdit::textEdited, page, [kind] { markUnsaved(kind); });
    return box;
}

void buildControls(QWidget* page) {
    QLabel* appLabel = addLabel(page, QStringLiteral("App:"), 3, 21, 18, 8);
    w.appList = new QComboBox(page);
    w.appList->setObjectName(QStringLiteral("appList"));
    w.appList->setMaxVisibleItems(12);
    placeDlu(w.appList, 25, 18, 97, 13);
    nameByLabel(w.appList, appLabel);
    QToolButton* remove = createPictureButton(page, kPictureDelete, 125, 20, 11, 9);
    remove->setObjectName(QStringLiteral("deleteSymbol"));
    remove->setAccessibleName(accessName(AccessName::deleteProfile));
    addHelpSymbol(page, kTopicButtons);

    static constexpr int buttonAt[5][2] = {{38, 48}, {51, 36}, {106, 36}, {120, 48}, {9, 37}};
    for (int p = 0; p < 5; ++p) {
        QToolButton* button = createPictureButton(page, buttonPicture(p, p == 0), buttonAt[p][0],
                                                  buttonAt[p][1], 17, 15);
        button->setObjectName(QStringLiteral("button%1").arg(p + 1));
        button->setAccessibleName(buttonAccessName(p));
        w.buttons[static_cast<std::size_t>(p)] = button;
        QObject::connect(button, &QToolButton::clicked, page, [p] { tapButton(p); });
    }
    w.pad = new QLabel(page);
    w.pad->setObjectName(QStringLiteral("pad"));
    w.pad->setAccessibleName(accessName(AccessName::pad));
    w.pad->setScaledContents(true);
    placeDlu(w.pad, 65, 44, 47, 18);
    drawPart(kFirstPadPart, false);
    new EventHook(w.pad, [](QEvent* event) {
        if (event->type() != QEvent::MouseButtonPress) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) tapPad(mouse->position().toPoint());
        return true;
    });
    // Taps on the strip below the pad reach the page itself.
    new EventHook(page, [](QEvent* event) {
        if (event->type() != QEvent::MouseButtonPress) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        QPoint at = w.pad->mapFrom(w.page, mouse->position().toPoint());
        if (mouse->button() != Qt::LeftButton || at.y() < w.pad->height()) return false;
        tapPad(at);
        return false;
    });

    static constexpr int rowY[3] = {69, 85, 101};
    static constexpr int labelY[3] = {71, 87, 103};
    static constexpr int saveY[3] = {70, 87, 102};
    w.rowLabels[0] = addLabel(page, langQString(25, u"Press:"), 3, labelY[0], 44, 8);
    w.rowLabels[1] = addLabel(page, langQString(26, u"Dbl.Click:"), 3, labelY[1], 44, 8);
    w.rowLabels[2] = addLabel(page, langQString(27, u"Hold:"), 3, labelY[2], 44, 8);
    for (ActionKind kind : {press, doubleClick, hold}) {
        w.boxes[kind] = addActionBox(page, kind, rowY[kind]);
        nameByLabel(w.boxes[kind], w.rowLabels[kind]);
        QToolButton* save = createPictureButton(page, kPictureSaved, 126, saveY[kind], 12, 11);
        save->setObjectName(QStringLiteral("save%1").arg(kind));
        save->setAccessibleName(saveAccessName(w.rowLabels[kind]));
        w.saveSymbols[kind] = save;
        QObject::connect(save, &QToolButton::clicked, page, [kind] { tapSave(kind); });
    }
    w.noNavBox = new QCheckBox(langQString(36, u"Disable navigation button"), page);
    w.noNavBox->setObjectName(QStringLiteral("noNavigation"));
    placeDlu(w.noNavBox, 3, 118, 124, 10);
    w.noDefaultsBox = new QCheckBox(langQString(28, u"Disable default settings"), page);
    w.noDefaultsBox->setObjectName(QStringLiteral("noDefaults"));
    placeDlu(w.noDefaultsBox, 3, 130, 128, 10);
    w.status = new QLabel(page);
    w.status->setObjectName(QStringLiteral("profileStatus"));
    w.status->setWordWrap(true);
    w.status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeDlu(w.status, 3, 140, 136, 16);
    w.status->setVisible(false);

    QObject::connect(w.appList, &QComboBox::activated, page, [](int index) {
        chooseApplication(index);
    });
    QObject::connect(remove, &QToolButton::clicked, page, [] { tapDelete(); });
    QObject::connect(w.noNavBox, &QCheckBox::clicked, page, [] { onNoNavigation(); });
    QObject::connect(w.noDefaultsBox, &QCheckBox::clicked, page, [] { onNoDefaults(); });
}

}  // namespace

QWidget* createButtonsPage(QWidget* parent) {
    startMenu = plat::getSpecialFolderPath(plat::CSIDL_STARTMENU);
    pageState = ButtonsPageState{};
    w = ButtonsPageWidgets{};
    QWidget* page = createPage(parent, 0, u"Button Profiles");
    page->setObjectName(QStringLiteral("buttonsPage"));
    w.page = page;
    appState.buttonsPage = page;
    buildControls(page);
    refreshButtonTips();
    // The page's state points at its widgets: it must not outlive them.
    QObject::connect(page, &QObject::destroyed, [page] {
        if (w.page == page) w = ButtonsPageWidgets{};
        if (appState.buttonsPage == page) appState.buttonsPage = nullptr;
    });

    fillProgramLists(startMenu, w.appList, w.boxes[0], w.boxes[1], w.boxes[2], true);
    for (QComboBox* box : w.boxes) fillActionNames(box);
    for (QComboBox* box : {w.appList, w.boxes[0], w.boxes[1], w.boxes[2]}) {
        QSignalBlocker blocker(box);
        box->setCurrentIndex(0);
    }

    appState.defaultSelected = true;
    ProfileFlags flags = decodeProfileFlags(loadProfile(defaultProfile, std::nullopt));
    showPartActions(page, true, 0);
    w.noNavBox->setChecked(flags.noNavigation);
    pageState.defaultNoNav = false;
    if (flags.noNavigation) {
        onNoNavigation();
        pageState.profileDirty = false;
        pageState.defaultNoNav = true;
    }
    w.noDefaultsBox->setVisible(false);
    layoutPage(page);
    return page;
}

void applyButtonsPage() {
    if (w.page == nullptr) return;
    // Changes not stored with their save symbol are dropped without a question.
    if (appState.defaultSelected)
        saveDefaultProfile();
    else if (pageState.profileDirty)
        saveApplicationProfile();
}

}  // namespace kw
