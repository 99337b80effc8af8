#include "settings/inherited_mark.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include "settings/access_names.h"
#include "settings/event_hook.h"

namespace kw {

namespace {

const char* const kMarkName = "inheritedMark";

QLabel* markOf(const QComboBox* box) {
    QLineEdit* edit = box->lineEdit();
    return edit != nullptr ? edit->findChild<QLabel*>(QLatin1String(kMarkName)) : nullptr;
}

// The mark sits at the edit's right end; the edit's text stops short of it.
void placeMark(QLineEdit* edit, QLabel* mark) {
    int width = mark->isVisible() ? mark->sizeHint().width() + 2 : 0;
    mark->setGeometry(edit->width() - width, 0, width, edit->height());
    edit->setTextMargins(0, 0, width, 0);
}

QLabel* makeMark(QLineEdit* edit) {
    auto* mark = new QLabel(edit);
    mark->setObjectName(QLatin1String(kMarkName));
    mark->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mark->setForegroundRole(QPalette::PlaceholderText);
    mark->hide();
    new EventHook(edit, [edit, mark](QEvent* event) {
        if (event->type() == QEvent::Resize) placeMark(edit, mark);
        return false;
    });
    return mark;
}

}  // namespace

void markInherited(QComboBox* box, bool inherited) {
    QLineEdit* edit = box->lineEdit();
    if (edit == nullptr) return;
    QLabel* mark = markOf(box);
    if (mark == nullptr) {
        if (!inherited) return;
        mark = makeMark(edit);
    }
    mark->setText(inLanguage({u"(default)", u"(Default)", u"(por defecto)"}));
    mark->setVisible(inherited);
    placeMark(edit, mark);
    // The narrower field shows the value's beginning, which names the action. Never while
    // the user types: the mark goes with the first key, and the cursor stays where it is.
    if (inherited) edit->setCursorPosition(0);
    QPalette palette = box->palette();
    if (inherited)
        palette.setColor(QPalette::Text, palette.color(QPalette::PlaceholderText));
    edit->setPalette(palette);
    QString from = inherited ? inLanguage({u"From the default profile", u"Aus dem Default-Profil",
                                           u"Del perfil por defecto"})
                             : QString();
    box->setAccessibleDescription(from);
    edit->setAccessibleDescription(from);
}

bool isMarkedInherited(const QComboBox* box) {
    const QLabel* mark = markOf(box);
    return mark != nullptr && !mark->isHidden();
}

}  // namespace kw
