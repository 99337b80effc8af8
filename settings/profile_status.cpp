/*
 * Turns the outcome of making a profile into one sentence for the user, with the application's
 * name set into a text written in three languages, or into an empty string when there is nothing
 * to report.
 */
#include "settings/profile_status.h"

#include "settings/access_names.h"

namespace kw {

QString profileStatusText(ProfileLearning learned, const QString& name) {
    // The switch has no default, so a compiler can warn when an outcome is added without a
    // sentence.
    switch (learned) {
        case ProfileLearning::none:
            return {};
        case ProfileLearning::created:
            // The texts stand in the order English, German, Spanish, and each needs its own %1.
            // The name is filled in by a single arg call, so a percent sign inside the name is not
            // expanded again.
            return inLanguage({u"A profile for \u201C%1\u201D was created. OK saves it.",
                               u"Ein Profil für \u201E%1\u201C wurde angelegt. OK speichert es.",
                               u"Se creó un perfil para \u00AB%1\u00BB. OK lo guarda."})
                .arg(name);
        case ProfileLearning::badName:
            return inLanguage({u"No profile for \u201C%1\u201D: the name cannot be a file name.",
                               u"Kein Profil für \u201E%1\u201C: der Name taugt nicht als Dateiname.",
                               u"Ningún perfil para \u00AB%1\u00BB: el nombre no sirve como nombre de archivo."})
                .arg(name);
        case ProfileLearning::noShortcut:
            return inLanguage({u"No profile for \u201C%1\u201D: no Start Menu entry starts it.",
                               u"Kein Profil für \u201E%1\u201C: kein Eintrag im Startmenü startet es.",
                               u"Ningún perfil para \u00AB%1\u00BB: ninguna entrada del menú Inicio lo inicia."})
                .arg(name);
        case ProfileLearning::noWindow:
            return inLanguage({u"No profile for \u201C%1\u201D: no window of it came up within 5 seconds.",
                               u"Kein Profil für \u201E%1\u201C: binnen 5 Sekunden kam kein Fenster von ihm.",
                               u"Ningún perfil para \u00AB%1\u00BB: ninguna ventana suya apareció en 5 segundos."})
                .arg(name);
    }
    // Reached only by a value outside the listed outcomes, which then counts as nothing to report.
    return {};
}

}  // namespace kw
