// The About page.
#include "settings/about_page.h"

#include <QLabel>
#include <QToolButton>

#include "plat/sound.h"
#include "settings/help.h"
#include "settings/page_layout.h"
#include "settings/pictures.h"
#include "settings/service_link.h"
#include "settings/access_names.h"
#include "settings/app_state.h"
#include "shared/log.h"
#include "shared/settings.h"

namespace kw {

// The version label, the icon and the maker's picture are all made on the page, so they go when it
// goes. The icon keeps no state of its own beyond its pressed look, which is set from logging here
// and again after each click.
QWidget* createAboutPage(QWidget* parent) {
    QWidget* page = createPage(parent, 3, u"About");
    page->setObjectName(QStringLiteral("aboutPage"));
    auto* version = new QLabel(QStringLiteral("keyWarden v2.10"), page);
    version->setObjectName(QStringLiteral("aboutVersion"));
    placeDlu(version, 36, 40, 86, 10);
    QToolButton* icon = createPictureButton(page, kIconApp, 66, 19, 20, 20);
    icon->setObjectName(QStringLiteral("control1019"));
    icon->setAccessibleName(accessName(AccessName::logging));
    // The icon is the switch: it shows pressed while logging is on.
    icon->setCheckable(true);
    icon->setChecked(logging);
    icon->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; padding: 0px; background: transparent; }"
        "QToolButton:checked { border: 1px solid palette(highlight); background: palette(midlight); }"));
    // A checkable button has already flipped its look when clicked arrives; setting it from
    // logging afterwards ties it to the real switch. setChecked does not emit clicked, so the
    // handler does not call itself.
    QObject::connect(icon, &QToolButton::clicked, page, [icon] {
        toggleLogging();
        icon->setChecked(logging);
    });
    // The maker's word is a picture only: a tool button that takes no taps.
    QToolButton* maker = createPictureButton(page, kPictureMaker, 2, 28, 22, 104);
    maker->setObjectName(QStringLiteral("aboutMaker"));
    maker->setAccessibleName(QStringLiteral("quillWORX"));
    maker->setEnabled(true);
    // Clicks pass through to the page, while the button stays enabled so that its picture is not
    // drawn greyed.
    maker->setAttribute(Qt::WA_TransparentForMouseEvents);
    addHelpSymbol(page, kTopicAbout);
    layoutPage(page);
    return page;
}

void toggleLogging() {
    // The flip comes before the test below: going from off to on plays the sound and logs, going
    // from on to off does neither. The message carries no value, only that a flip took place.
    logging = !logging;
    postToService(MSG_LOGGING);
    if (logging) {
        plat::playSound(u"\\Windows\\alarm1.wav");
        writeLogf("wave Devs = %d", static_cast<int>(plat::waveOutGetNumDevs()));
    }
}

}  // namespace kw
