/*
 * Ties the two-character action codes kept in profiles to the names shown in the combo boxes.
 * Filling a box walks the rows for their names, storing a choice goes from the shown name back to
 * the code, and showing a stored action goes from the code to the name. The table is constant, so
 * these lookups share no changing state.
 */
#include "settings/action_list.h"

namespace kw {

// Stored text is matched by its first two characters, so "MCtest.mac" finds the row MC and leaves
// "test.mac" as the macro's name. Changing a code here would make stored assignments show as
// program names. Within one language the names must differ in more than case, because the first
// match supplies the code. A new row needs kActionCount raised with it.
const std::array<ActionRow, kActionCount> ActionList = {{
    {"N1", {u"<New Appointment>", u"<Neue Termin>", u"<nueva cita>"}},
    {"N2", {u"<New Task>", u"<Neue Aufgabe>", u"<nueva tarea>"}},
    {"N3", {u"<New Contact>", u"<Neue Kontakt>", u"<nueva Contact>"}},
    {"R1", {u"<Record Start/Stop>", u"<Aufnahme Start/Stop>", u"<Grabación Inicio/Fin>"}},
    {"A1", {u"<Today Screen>", u"<Heute>", u"<Hoy>"}},
    {"A2", {u"<Display on/off>", u"<Bildschirm an/aus>", u"<Pantalla On/Off>"}},
    {"A3", {u"<Input panel (SIP)>", u"<Texteingabe Feld (SIP)>", u"<Panel de entrada>"}},
    {"A4", {u"<Today Settings>", u"<Heute Einstellungen>", u"<Ajustes Hoy>"}},
    {"A5", {u"<Power>", u"<Stromversorgung>", u"<Energía>"}},
    {"A6", {u"<Memory>", u"<Speicher>", u"<Memoria>"}},
    {"A7", {u"<Backlight>", u"<Beleuchtung>", u"<Luz de Fondo>"}},
    {"A8", {u"<Connection Manager>", u"<Connection Manager>", u"<Conexiones>"}},
    {"S1", {u"<Scroll up>", u"<Scroll hinauf>", u"<Desplazar hacia arriba>"}},
    {"S2", {u"<Scroll down>", u"<Scroll hinunter>", u"<Desplazar hacia abajo>"}},
    {"S3", {u"<Scroll left>", u"<Scroll links>", u"<Desplazar a la izquierda>"}},
    {"S4", {u"<Scroll right>", u"<Scroll rechts>", u"<Desplazar a la derecha>"}},
    {"S5", {u"<Page up>", u"<Scroll oben>", u"<AvPag>"}},
    {"S6", {u"<Page down>", u"<Scroll unten>", u"<RePág>"}},
    {"S7", {u"<Scroll line begin>", u"<Scroll Pos 1>", u"<Inicio>"}},
    {"S8", {u"<Scroll line end>", u"<Scroll Ende>", u"<Fin>"}},
    {"S9", {u"<Enter>", u"<Eingabe>", u"<Intro>"}},
    {"V1", {u"<Volume up>", u"<Ton lauter>", u"<volumen arriba>"}},
    {"V2", {u"<Volume down>", u"<Ton leiser>", u"<volumen abajo>"}},
    {"00", {u"<Do nothing>", u"<Nichts tun>", u"<Ninguno>"}},
    {"DC", {u"{Document}", u"{Dokument}", u"{Documento}"}},
    {"MC", {u"{Macro}", u"{Makro}", u"{Macro}"}},
    {"MT", {u"{Shortcut}", u"{Shortcut}", u"{Shortcut}"}},
    {"M1", {u"<Start Menu>", u"<Startmenü>", u"<Menú Inicio>"}},
    {"M2", {u"<Application switch>", u"<Applikation wechseln>", u"<Application switch>"}},
    {"M3", {u"<Application close>", u"<Applikation schließen>", u"<Application kill>"}},
    {"M4", {u"<Full screen>", u"<Vollbildschirm>", u"<Full screen>"}},
    {"M5", {u"<Rotate Screen>", u"<Rotate Screen>", u"<Rotate Screen>"}},
    {"M6", {u"<Context menu>", u"<Context menu>", u"<Context menu>"}},
    {"M7", {u"<OK/Close>", u"<OK/Close>", u"<OK/Close>"}},
    {"M8", {u"<Soft-reset>", u"<Soft-reset>", u"<Soft-reset>"}},
}};

// The language is used as an index only after the test, so a value such as 3 cannot read past the
// three names. The view refers to the row's own text and copies nothing.
std::u16string_view actionName(const ActionRow& row, int lang) {
    return (lang == 1 || lang == 2) ? row.names[lang] : row.names[0];
}

}  // namespace kw
