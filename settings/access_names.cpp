/*
 * Turns table rows and label texts into the names set on controls for screen readers. Every lookup
 * runs through inLanguage, which takes one of three columns by the current settings.lang. The
 * results are plain strings, so a name already set on a control does not follow a later change of
 * language or label.
 */
#include "settings/access_names.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <array>
#include <cstddef>

#include "shared/settings.h"

namespace kw {

namespace {

// English, German, Spanish; the words follow the program's own texts ("Button 4",
// "Navigationsbutton", "botón").
constexpr std::array<std::array<const char16_t*, 3>, 7> kNames = {{
    {u"Navigation button", u"Navigationsbutton", u"Botón de navegación"},
    {u"Delete profile", u"Profil löschen", u"Borrar perfil"},
    {u"Help", u"Hilfe", u"Ayuda"},
    {u"Disable button", u"Button deaktivieren", u"Desactivar botón"},
    {u"Start learning mode", u"Lernmodus starten", u"Iniciar el modo de aprendizaje"},
    {u"Stop learning mode", u"Lernmodus beenden", u"Detener el modo de aprendizaje"},
    {u"Logging on/off", u"Protokoll an/aus", u"Registro activado/desactivado"},
}};

// Keeps the column index within the three texts of a row: 2 gives 2, while 3 or -1 gives 0.
std::size_t language() {
    return settings.lang == 1 || settings.lang == 2 ? static_cast<std::size_t>(settings.lang) : 0;
}

QString fromTable(const char16_t* text) { return QString::fromUtf16(text); }

// Trims on both sides of the cut, so "Hold : " becomes "Hold". One colon at most is removed.
QString withoutColon(QString text) {
    text = text.trimmed();
    if (text.endsWith(u':')) text.chop(1);
    return text.trimmed();
}

}  // namespace

QString inLanguage(const std::array<const char16_t*, 3>& texts) {
    return fromTable(texts[language()]);
}

// The enum value is the row number, so kNames must keep the order of AccessName: help is 2 and
// reads the third row.
QString accessName(AccessName name) { return inLanguage(kNames[static_cast<std::size_t>(name)]); }

QString buttonAccessName(int p) {
    return inLanguage({u"Button %1", u"Button %1", u"Botón %1"}).arg(p + 1);
}

// The label's caption goes into the phrase without its colon: "Hold:" gives "Save Hold" in
// English.
QString saveAccessName(const QLabel* rowLabel) {
    return inLanguage({u"Save %1", u"%1 speichern", u"Guardar %1"}).arg(withoutColon(rowLabel->text()));
}

// The label's text is read once, so it must be set before this call. A box that is not editable
// has no line edit and gets the name on itself alone.
void nameByLabel(QWidget* control, QLabel* label) {
    label->setBuddy(control);
    QString name = withoutColon(label->text());
    control->setAccessibleName(name);
    // The edit field of an editable box is an object of its own for a screen reader.
    if (auto* box = qobject_cast<QComboBox*>(control); box != nullptr && box->lineEdit() != nullptr)
        box->lineEdit()->setAccessibleName(name);
}

}  // namespace kw
