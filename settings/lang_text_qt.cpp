// getLangText on the language setting, and the text of a Qt control.
#include "settings/lang_text_qt.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

#include "settings/lang_text.h"
#include "shared/settings.h"

namespace kw {

// Reads settings.lang on each call, so a changed language reaches a control only when its text is
// fetched and set again.
std::u16string_view getLangText(unsigned id, std::u16string_view english) {
    return langText(settings.lang, id, english);
}

void getLangText(unsigned id, QWidget* control, std::u16string_view english) {
    if (!control) return;
    QString text = toQString(getLangText(id, english));
    // The casts go by class, derived ones included: a check box is a QAbstractButton and gets its
    // caption there.
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(text);
    else
        control->setWindowTitle(text);
}

QString langQString(unsigned id, std::u16string_view english) {
    return toQString(getLangText(id, english));
}

QString toQString(std::u16string_view text) {
    // The size is passed because a view need not end in a null character. The QString holds its
    // own copy.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string fromQString(const QString& text) {
    // utf16() points into the QString's own buffer, so the characters are copied out before text
    // can change or go away.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

}  // namespace kw
