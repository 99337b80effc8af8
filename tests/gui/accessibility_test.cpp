// keyWarden as a screen reader meets it: the real program on a private X server with a private
// session bus and the accessibility bus that bus starts on demand, its tree read from this
// process over D-Bus, and the pages and the Macros dialog reached with real pointer taps and
// typing. Every control has a name, and the names are in the language the user chose.
#include <QCoreApplication>
#include <QSet>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/atspi_tree.h"
#include "plat/registry.h"
#include "support/device_root.h"
#include "support/process.h"
#include "support/xserver.h"

namespace {

using kwtest::Child;
using kwtest::named;
using kwtest::Node;

// The roles of controls a user can reach: each must be read by a name.
const QSet<QString> kControlRoles = {
    QStringLiteral("push button"), QStringLiteral("toggle button"), QStringLiteral("check box"),
    QStringLiteral("radio button"), QStringLiteral("combo box"), QStringLiteral("slider"),
    QStringLiteral("spin button"), QStringLiteral("page tab"), QStringLiteral("list"),
    QStringLiteral("list item"), QStringLiteral("menu item"), QStringLiteral("label"),
    QStringLiteral("image"), QStringLiteral("graphic"), QStringLiteral("text"),
};

// What one language's user hears, page by page.
struct Expected {
    int lang;
    QStringList buttonsPage, settingsPage, aboutPage, macrosDialog;
    QString buttonsTab, settingsTab, aboutTab, pressBox, savePress, macroAction;
};

QStringList withButtons(QStringList names, const QString& word) {
    for (int i = 1; i <= 5; ++i) names.append(word + " " + QString::number(i));
    return names;
}

// The dialog's template texts, never translated.
const QStringList kMacrosDialog = {"Macro", "newMacro", "OK", "Cancel", "Record"};

const Expected kLanguages[] = {
    {0,
     withButtons({"App", "Delete profile", "Help", "Navigation button", "Press", "Save Press",
                  "Dbl.Click", "Save Dbl.Click", "Hold", "Save Hold", "Disable navigation button",
                  "Buttons", "Settings", "About", "OK"},
                 "Button"),
     withButtons({"Hold Delay", "Language", "Start learning mode", "Disable button", "Help"},
                 "Button"),
     {"Logging on/off", "quillWORX", "Help"},
     kMacrosDialog,
     "Buttons", "Settings", "About", "Press", "Save Press", "{Macro}"},
    {1,
     withButtons({"App", "Profil löschen", "Hilfe", "Navigationsbutton", "Klicken",
                  "Klicken speichern", "Dopp.Klicken", "Dopp.Klicken speichern", "Halten",
                  "Halten speichern", "Navigationsbutton deaktivieren", "Buttons",
                  "Einstellungen", "Über", "OK"},
                 "Button"),
     withButtons({"Haltedauer", "Sprache", "Lernmodus starten", "Button deaktivieren", "Hilfe"},
                 "Button"),
     {"Protokoll an/aus", "quillWORX", "Hilfe"},
     kMacrosDialog,
     "Buttons", "Einstellungen", "Über", "Klicken", "Klicken speichern", "{Makro}"},
    {2,
     withButtons({"App", "Borrar perfil", "Ayuda", "Botón de navegación", "clic", "Guardar clic",
                  "doble clic", "Guardar doble clic", "Mantener", "Guardar Mantener",
                  "Deactivar botone navigatione", "Botones", "Configuraciones", "Acerca", "OK"},
                 "Botón"),
     withButtons({"Retardo de mantener", "Idioma", "Iniciar el modo de aprendizaje",
                  "Desactivar botón", "Ayuda"},
                 "Botón"),
     {"Registro activado/desactivado", "quillWORX", "Ayuda"},
     kMacrosDialog,
     "Botones", "Configuraciones", "Acerca", "clic", "Guardar clic", "{Macro}"},
};

class Accessibility : public ::testing::TestWithParam<Expected> {
protected:
    void SetUp() override {
        kwtest::sharedXServer();
        static int argc = 1;
        static char name[] = "accessibility_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);

        root = kwtest::makeDeviceRoot();
        kwtest::writeHostFile(kwtest::hostFile(root, "\\My Documents\\keyWarden\\newMacro.mac"), "");
        plat::RegKey key;
        ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::currentUser,
                                       u"Software\\quillWorx\\keyWarden", key));
        plat::regSetDword(key, u"lang", static_cast<std::uint32_t>(GetParam().lang));
        plat::regCloseKey(key);

        // The buses' sockets and the accessibility bus's address live in a folder of the
        // test's own.
        runtime = root.path + "/runtime";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // No device host runs here to mirror applications from the data folders.
        kwtest::useSystemDataFolders();
        ASSERT_TRUE(kwtest::startSessionBus(runtime, sessionBus, sessionAddress))
            << "no session bus (dbus-daemon installed?)";
    }

    // keyWarden on the device as the test left it, and the reader of its tree.
    void startKeyWarden() {
        warden = kwtest::spawn(kwtest::binPath("keyWarden"), {});
        QString a11yAddress = kwtest::accessibilityBusAddress(sessionAddress, 20000);
        ASSERT_FALSE(a11yAddress.isEmpty()) << "no accessibility bus (at-spi2-core installed?)";
        reader = std::make_unique<kwtest::TreeReader>(
            kwtest::TreeReader{QDBusConnection::connectToBus(a11yAddress, "a11y")});
        ASSERT_TRUE(reader->bus.isConnected())
            << a11yAddress.toStdString() << ": " << reader->bus.lastError().message().toStdString();
    }

    void TearDown() override {
        reader.reset();
        QDBusConnection::disconnectFromBus("a11y");
        QDBusConnection::disconnectFromBus("session");
        if (warden.pid > 0) kwtest::stop(warden);
        // The accessibility bus and its registry end with the session bus.
        if (sessionBus.pid > 0) kwtest::stop(sessionBus);
        kwtest::removeDeviceRoot(root);
    }

    // The showing objects once one named name has appeared.
    std::vector<Node> awaitShowing(const QString& name) {
        std::vector<Node> nodes;
        kwtest::waitFor(
            [&] {
                nodes = reader->showing();
                return named(nodes, name) != nullptr;
            },
            20000);
        return nodes;
    }

    static void xdotool(const std::vector<std::string>& args) {
        Child run = kwtest::spawn("/usr/bin/xdotool", args);
        ASSERT_EQ(kwtest::waitExit(run, 10000), 0);
    }

    // A tap on the middle of the object read as name.
    static void tap(const std::vector<Node>& nodes, const QString& name) {
        const Node* n = named(nodes, name);
        ASSERT_NE(n, nullptr) << name.toStdString();
        QPoint at = n->extents.center();
        xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
    }

    // Every expected name is read, and no control is read without a name.
    static void expectNames(const std::vector<Node>& nodes, const QStringList& expected) {
        QStringList read;
        for (const Node& n : nodes)
            read.append(n.role + ": " + n.name + (n.labels.isEmpty() ? "" : " / " + n.labels.join(',')));
        for (const QString& name : expected)
            EXPECT_NE(named(nodes, name), nullptr)
                << "nothing is read as \"" << name.toStdString() << "\"; read were:\n"
                << read.join('\n').toStdString();
        for (const Node& n : nodes) {
            if (!kControlRoles.contains(n.role)) continue;
            EXPECT_FALSE(n.name.trimmed().isEmpty())
                << "a " << n.role.toStdString() << " without a name at " << n.extents.x() << ","
                << n.extents.y();
        }
    }

    kwtest::DeviceRoot root;
    std::string runtime, sessionAddress;
    Child sessionBus, warden;
    std::unique_ptr<kwtest::TreeReader> reader;
};

TEST_P(Accessibility, EveryControlIsNamedInTheChosenLanguage) {
    const Expected& e = GetParam();
    startKeyWarden();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<Node> nodes = awaitShowing(e.savePress);
    {
        SCOPED_TRACE("Buttons page");
        expectNames(nodes, e.buttonsPage);
    }
    {
        SCOPED_TRACE("Settings page");
        tap(nodes, e.settingsTab);
        nodes = awaitShowing(e.settingsPage.first());
        expectNames(nodes, e.settingsPage);
    }
    {
        SCOPED_TRACE("About page");
        tap(nodes, e.aboutTab);
        nodes = awaitShowing(e.aboutPage.first());
        expectNames(nodes, e.aboutPage);
    }
    {
        // "{Macro}" typed into the press box and stored: the Macros dialog opens.
        SCOPED_TRACE("Macros dialog");
        tap(nodes, e.buttonsTab);
        nodes = awaitShowing(e.savePress);
        tap(nodes, e.pressBox);
        xdotool({"type", "--delay", "30", e.macroAction.toStdString()});
        tap(nodes, e.savePress);
        nodes = awaitShowing("Record");
        expectNames(nodes, e.macrosDialog);

        tap(nodes, "Cancel");
    }
}

// What a new user needs told, in each language: which picture is which button, which values
// come from the default profile, and what making a profile did.
struct Told {
    QString button1Tip, codeName, inheritedMark, inheritedDescription, created, noWindow;
};
const Told kTold[] = {
    {"Button 1 \u2014 XF86Launch1 (KEY_PROG1)", "XF86Launch1 (KEY_PROG1)", "(default)",
     "From the default profile", "A profile for \u201CProbe\u201D was created. OK saves it.",
     "No profile for \u201CSilent\u201D: no window of it came up within 5 seconds."},
    {"Button 1 \u2014 XF86Launch1 (KEY_PROG1)", "XF86Launch1 (KEY_PROG1)", "(Default)",
     "Aus dem Default-Profil", "Ein Profil f\u00FCr \u201EProbe\u201C wurde angelegt. OK speichert es.",
     "Kein Profil f\u00FCr \u201ESilent\u201C: binnen 5 Sekunden kam kein Fenster von ihm."},
    {"Bot\u00F3n 1 \u2014 XF86Launch1 (KEY_PROG1)", "XF86Launch1 (KEY_PROG1)", "(por defecto)",
     "Del perfil por defecto", "Se cre\u00F3 un perfil para \u00ABProbe\u00BB. OK lo guarda.",
     "Ning\u00FAn perfil para \u00ABSilent\u00BB: ninguna ventana suya apareci\u00F3 en 5 segundos."},
};

// A new user picks an application without a profile: its press shows the default's
// <Start Menu> as inherited; typing a program of its own and saving makes the profile and says
// so; an application that shows no window is refused with the reason. The picture buttons and
// the Settings page's code name their keys.
TEST_P(Accessibility, TipsInheritedValuesAndProfileCreationAreTold) {
    const Expected& e = GetParam();
    const Told& told = kTold[e.lang];
    std::string menu = root.path + "/Windows/Start Menu/Programs/";
    kwtest::makeFolders(menu);
    std::string probe = kwtest::programPath("kwprobe");
    kwtest::writeHostFile(menu + "Probe.lnk", std::to_string(probe.size()) + "#" + probe);
    kwtest::writeHostFile(menu + "Silent.lnk", "9#/bin/true");
    // The default profile: button 1 opens the Start menu.
    kwtest::writeHostFile(kwtest::hostFile(root, "\\My Documents\\keyWarden\\default.cfg"),
                          std::string("0M1") + std::string(32, '\0'));
    startKeyWarden();
    ASSERT_FALSE(HasFatalFailure());

    std::vector<Node> nodes = awaitShowing(e.savePress);
    const Node* button1 = named(nodes, e.buttonsPage.value(e.buttonsPage.size() - 5));
    ASSERT_NE(button1, nullptr);
    EXPECT_EQ(button1->description, told.button1Tip);

    auto pickApplication = [&](const QString& name) {
        tap(nodes, "App");
        std::vector<Node> open = awaitShowing(name);
        tap(open, name);
        nodes = awaitShowing(e.savePress);
    };
    auto showingNamed = [&](const QString& name) {
        return kwtest::waitFor([&] {
            nodes = reader->showing();
            return named(nodes, name) != nullptr;
        }, 20000);
    };
    {
        SCOPED_TRACE("an inherited value");
        pickApplication("Probe");
        ASSERT_TRUE(showingNamed(told.inheritedMark)) << "no inherited mark is shown";
        const Node* press = named(nodes, e.pressBox);
        ASSERT_NE(press, nullptr);
        EXPECT_EQ(press->description, told.inheritedDescription);
    }
    {
        SCOPED_TRACE("a profile made");
        tap(nodes, e.pressBox);
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "30", "Notes"});
        EXPECT_TRUE(kwtest::waitFor([&] {
            nodes = reader->showing();
            return named(nodes, told.inheritedMark) == nullptr;
        }, 10000)) << "a value of the profile's own is still marked inherited";
        auto field = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) {
            return n.role == "text" && n.name == e.pressBox;
        });
        ASSERT_NE(field, nodes.end());
        EXPECT_EQ(reader->text(*field), "Notes") << "the typed text is not what was typed";
        tap(nodes, e.savePress);
        EXPECT_TRUE(showingNamed(told.created));
    }
    {
        SCOPED_TRACE("a profile refused");
        pickApplication("Silent");
        tap(nodes, e.pressBox);
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "30", "Notes"});
        tap(nodes, e.savePress);
        EXPECT_TRUE(showingNamed(told.noWindow));
    }
    {
        SCOPED_TRACE("the Settings page");
        tap(nodes, e.settingsTab);
        ASSERT_TRUE(showingNamed(told.codeName)) << "the code's key is not named";
        const Node* settingsButton1 = named(nodes, e.settingsPage.value(e.settingsPage.size() - 5));
        ASSERT_NE(settingsButton1, nullptr);
        EXPECT_EQ(settingsButton1->description, told.button1Tip);
    }
}

void PrintTo(const Expected& e, std::ostream* out) { *out << "language " << e.lang; }

std::string languageName(const ::testing::TestParamInfo<Expected>& param) {
    static const char* const names[] = {"English", "German", "Spanish"};
    return names[param.param.lang];
}

INSTANTIATE_TEST_SUITE_P(Languages, Accessibility, ::testing::ValuesIn(kLanguages), languageName);

}  // namespace
