/*
 * Tips are built from the codes in the button table at the moment of the call, so
 * refreshButtonTips must run again after a code or a page changes.
 */
#include "settings/key_tips.h"

#include <QToolButton>
#include <QWidget>

#include "plat/key_names.h"
#include "settings/access_names.h"
#include "settings/app_state.h"
#include "shared/hotkeys.h"

namespace kw {

namespace {

// The picture buttons of a page by their object names ("button1", "control1031", ...).
void tipButtons(QWidget* page, const QString& pattern, int firstNumber) {
    // The Settings page is made when its tab is first shown, so a refresh may come before it.
    if (page == nullptr) return;
    for (int p = 0; p < 5; ++p)
        if (auto* button = page->findChild<QToolButton*>(pattern.arg(firstNumber + p)))
            button->setToolTip(buttonTip(p));
}

}  // namespace

QString keyNameText(std::uint32_t code) {
    // Code 0 skips the lookup and, like a code without a name, gives "no key".
    std::string name = code != 0 ? plat::keyName(code) : std::string();
    if (name.empty()) return inLanguage({u"no key", u"keine Taste", u"ninguna tecla"});
    return QString::fromStdString(name);
}

QString buttonTip(int p) {
    // Table entries count from 1: p = 0 reads entry 1.
    std::uint32_t code = buttonKeyTable.entry(static_cast<std::size_t>(p) + 1);
    return buttonAccessName(p) + QString::fromUtf8(" \xE2\x80\x94 ") + keyNameText(code);
}

void refreshButtonTips() {
    tipButtons(appState.buttonsPage, QStringLiteral("button%1"), 1);
    // Covers "control1031" to "control1035".
    tipButtons(appState.settingsPage, QStringLiteral("control%1"), 1031);
}

}  // namespace kw
