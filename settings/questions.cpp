// Message boxes of the settings program; the caption is always the program's name.
#include "settings/questions.h"

#include <QMessageBox>

#include "settings/app_state.h"
#include "settings/lang_text_qt.h"

namespace kw {

bool askYesNo(QWidget* parent, std::u16string_view text) {
    QMessageBox box(QMessageBox::Question, toQString(kMessageCaption), toQString(text),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void tell(QWidget* parent, std::u16string_view text) {
    QMessageBox box(QMessageBox::Information, toQString(kMessageCaption), toQString(text),
                    QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace kw
