// The localised texts for the settings program's widgets: the language is the global setting,
// and a control can be given its text directly.
#pragma once
#include <QString>
#include <string_view>

class QWidget;

namespace kw {

// The text of id in the language of settings.lang, or the caller's English text.
std::u16string_view getLangText(unsigned id, std::u16string_view english);
// The same text set on a control: a label, a button or check box, a group box, or else the
// widget's window title.
void getLangText(unsigned id, QWidget* control, std::u16string_view english);

// getLangText as a QString.
QString langQString(unsigned id, std::u16string_view english);

QString toQString(std::u16string_view text);
std::u16string fromQString(const QString& text);

}  // namespace kw
