/*
 * Keeps one table of translations per language, indexed by text id, and picks from them at lookup.
 * langText chooses the table by language number and falls back to the English text handed in, so a
 * gap in a table never leaves a control blank. The entries are views of string literals, which
 * last for the whole run, so a lookup copies and allocates nothing.
 */
#include "settings/lang_text.h"

namespace kw {

// Ids without an entry keep the caller's English text.
const std::array<std::u16string_view, kLangTextCount> GermanTexts = [] {
    // The braces make every view empty, and an empty view is what langText takes as untranslated.
    // Ids 4 to 8, 10 to 20 and 37 rely on this and need no line here.
    std::array<std::u16string_view, kLangTextCount> t{};
    t[0] = u"Button Profil";
    t[1] = u"Einstellungen";
    t[2] = u"Buttons";
    t[3] = u"Über";
    t[9] = u"Sprache:";
    t[21] = u"Datei finden";
    t[22] = u"Menü schliessen";
    t[23] = u"Makro umbenennen";
    t[24] = u"Makro löschen";
    t[25] = u"Klicken:";
    t[26] = u"Dopp.Klicken:";
    t[27] = u"Halten:";
    t[28] = u"Default Einstellungen ignorieren";
    t[29] = u"Haltedauer:";
    t[30] = u"Lernmodus:";
    t[31] = u"Code:";
    t[32] = u"Ersetzt default Button-Zuordnung. Drücken Sie zuerst auf das Button-Symbol oben, "
            u"dann auf Ihren Geräte-Button.";
    t[33] = u"Gehen Sie dort hin wo Sie die Aufzeichnung des Makros starten wollen, drücken Sie "
            u"Button 4 zum Start und dann nochmals Button 4 zum Beenden.";
    t[34] = u"Wollen Sie das Profil wirklich löschen?";
    t[35] = u"Aufnahmen noch aktiv! Sind Sie sicher das Sie anhalten wollen?";
    t[36] = u"Navigationsbutton deaktivieren";
    t[38] = u"Sie haben Änderungen nicht gespeichert! Wollen Sie diese jetzt speichern?";
    t[39] = u"Wollen Sie diesen Button wirchlich deaktivieren? Er kann später erneut gemappt "
            u"werden.";
    // Id 40 is the last that fits a count of 41. A higher id needs kLangTextCount raised first,
    // because operator[] does not check its index.
    t[40] = u"Die Aufzeichnung braucht den Treiber des Touchscreens, und keiner ist genannt "
            u"(DriverName in HKCU\\Software\\quillWorx\\keyWarden). Makros werden weiter "
            u"abgespielt.";
    return t;
}();

// An id must stand for the same text here as in GermanTexts, since callers pass one id whatever
// the language.
const std::array<std::u16string_view, kLangTextCount> SpanishTexts = [] {
    std::array<std::u16string_view, kLangTextCount> t{};
    t[0] = u"Perfiles de los botones";
    t[1] = u"Configuraciones";
    t[2] = u"Botones";
    t[3] = u"Acerca";
    t[9] = u"Idioma:";
    t[21] = u"Encuentre el archivo";
    t[22] = u"Close menu";
    t[23] = u"Rename macro";
    t[24] = u"Delete macro";
    t[25] = u"clic:";
    t[26] = u"doble clic:";
    t[27] = u"Mantener:";
    t[28] = u"Ignorar ajustes predeterminados";
    t[29] = u"Retardo de mantener:";
    t[30] = u"Aprender el modo:";
    t[31] = u"Código:";
    t[32] = u"Sustituye el ajuste original del botón. Puntee sobre el botón aquí arriba, luego "
            u"pulse el botón que corresponda";
    t[33] = u"Vaya a donde desee que comience el registro de macros, luego pulse el botón 4. "
            u"Pulse de nuevo el botón 4 para terminar";
    t[34] = u"¿Realmente desea borrar el perfil?";
    t[35] = u"Grabación todavía activa. ¿Está seguro de que desea detenerla?";
    t[36] = u"Deactivar botone navigatione";
    t[38] = u"You haven't saved changes. Do you want to save these now?";
    t[39] = u"Do you really want to disable this button? Can be remapped later.";
    t[40] = u"La grabación necesita el controlador de la pantalla táctil y no se ha indicado "
            u"ninguno (DriverName en HKCU\\Software\\quillWorx\\keyWarden). Las macros se "
            u"siguen reproduciendo.";
    return t;
}();

std::u16string_view langText(int lang, unsigned id, std::u16string_view english) {
    // Must come before the indexing below: id 41 would read past the end. A negative number
    // converted to unsigned becomes huge and is caught here too.
    if (id >= kLangTextCount) return english;
    // Stays empty for language 0 and for any number other than 1 or 2, so those end in English
    // without a case of their own.
    std::u16string_view translated;
    if (lang == 1) translated = GermanTexts[id];
    if (lang == 2) translated = SpanishTexts[id];
    // With lang 1, id 9 gives "Sprache:", while id 37 finds an empty entry and gives the English
    // text.
    return translated.empty() ? english : translated;
}

}  // namespace kw
