// keyWarden as a native Wayland application on each headless compositor (sway, KWin, GNOME
// Shell), with no X server: the real
// program started as a user starts it, driven through its accessibility tree as an assistive
// program drives it (actions and focus over AT-SPI, keys typed through the device host), and
// checked where a user sees the result: the service it started, the profile file, the key the
// probe application receives for a button, and the window the compositor puts in front.
#include <QCoreApplication>
#include <QLibraryInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>

#include "gui/atspi_tree.h"
#include "json.h"
#include "plat/desktop.h"
#include "plat/input.h"
#include "plat/keys.h"
#include "plat/window.h"

// Last: the action fixture brings Xlib, whose macros would break the headers above.
#include "e2e/wayland_fixture.h"
#include "e2e/action_fixture.h"
#include "support/gnome.h"
#include "support/xserver.h"

namespace {

using kwtest::Helper;
using kwtest::Node;
using plat::wayland::JsonValue;

// The app_id of the window sway has focused, or empty.
std::string focusedAppId(const JsonValue& node) {
    if (node.boolAt("focused")) return std::string(node.stringAt("app_id"));
    for (const char* list : {"nodes", "floating_nodes"}) {
        const JsonValue* children = node.member(list);
        if (children == nullptr) continue;
        for (const JsonValue& child : children->items) {
            std::string found = focusedAppId(child);
            if (!found.empty()) return found;
        }
    }
    return {};
}

// The window's app_id names the desktop entry keyWarden is installed with.
constexpr const char* kWardenAppId = "keywarden";

template <class Compositor>
class WaylandKeyWarden : public kwtest::ActionTestOn<kwtest::WaylandSystemOn<Compositor>> {
protected:
    using Base = kwtest::ActionTestOn<kwtest::WaylandSystemOn<Compositor>>;
    static constexpr bool kOnSway = std::is_same_v<Compositor, kwtest::SwaySuite>;

    // One session bus (with its accessibility bus) and one runtime folder for the suite: the
    // programs' sockets live there, as in a user's session. KWin's and GNOME's suites bring
    // their own.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "wayland_keywarden_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
        if constexpr (!kOnSway) {
            kwtest::WaylandSystemOn<Compositor>::SetUpTestSuite();
            if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
                sessionAddress() = address;
            setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
            return;
        }
        char folder[] = "/tmp/kwsession-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        runtime() = folder;
        setenv("XDG_RUNTIME_DIR", folder, 1);
        ASSERT_TRUE(kwtest::startSessionBus(runtime(), sessionBus(), sessionAddress()))
            << "no session bus (dbus-daemon installed?)";
        kwtest::WaylandSystemOn<Compositor>::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        QDBusConnection::disconnectFromBus("a11y");
        QDBusConnection::disconnectFromBus("session");
        kwtest::WaylandSystemOn<Compositor>::TearDownTestSuite();
        if (sessionBus().pid > 0) kwtest::stop(sessionBus());
        std::error_code ec;
        if (!runtime().empty()) std::filesystem::remove_all(runtime(), ec);
    }
    static std::string& runtime() {
        static std::string folder;
        return folder;
    }
    static kwtest::Child& sessionBus() {
        static kwtest::Child bus;
        return bus;
    }
    static std::string& sessionAddress() {
        static std::string address;
        return address;
    }

    void TearDown() override {
        for (kwtest::Child* c : {&warden, &secondWarden})
            if (c->pid > 0) kwtest::stop(*c);
        // keyRouter is keyWarden's child, not ours: ended by the process its window names.
        plat::Window service = plat::findWindow(u"keyROUTERCls", u"keyWarden");
        auto pid = static_cast<pid_t>(service ? plat::getWindowThreadProcessId(service) : 0);
        if (pid > 0) {
            kill(pid, SIGTERM);
            kwtest::waitFor([&] { return kill(pid, 0) != 0; }, 3000);
        }
        Base::TearDown();
    }

    // keyWarden as the user starts it; true once it started keyRouter and that holds its keys.
    void startKeyWarden() {
        warden = kwtest::spawn(kwtest::binPath("keyWarden"), {});
        ASSERT_TRUE(kwtest::waitFor(
            [&] {
                return (this->routerWindow = plat::findWindow(u"keyROUTERCls", u"keyWarden")) != 0;
            },
            20000))
            << "keyWarden did not start keyRouter";
        ASSERT_TRUE(
            kwtest::waitFor([&] { return kwtest::hotKeyCount(this->routerWindow) == 12; }, 10000));
        ASSERT_TRUE(kwtest::waitFor([&] { return focused() == kWardenAppId; }, 10000))
            << "keyWarden's window is not in front: " << focused();
    }
    std::string focused() {
        if constexpr (kOnSway) {
            auto tree = plat::wayland::parseJson(kwtest::swayIpc(Compositor::sway, 4, ""));
            return tree ? focusedAppId(*tree) : std::string();
        } else {
            return Compositor::focusedAppId();
        }
    }

    // The showing objects once one named name has appeared.
    std::vector<Node> awaitShowing(const QString& name) {
        if (!reader) {
            QString address = kwtest::accessibilityBusAddress(sessionAddress(), 20000);
            EXPECT_FALSE(address.isEmpty()) << "no accessibility bus (at-spi2-core installed?)";
            reader = std::make_unique<kwtest::TreeReader>(
                kwtest::TreeReader{QDBusConnection::connectToBus(address, "a11y")});
        }
        std::vector<Node> nodes;
        kwtest::waitFor(
            [&] {
                nodes = reader->showing();
                return kwtest::named(nodes, name) != nullptr;
            },
            20000);
        return nodes;
    }
    void act(const std::vector<Node>& nodes, const QString& name) {
        const Node* n = kwtest::named(nodes, name);
        ASSERT_NE(n, nullptr) << name.toStdString() << " is not shown";
        ASSERT_TRUE(reader->doAction(*n)) << name.toStdString();
    }

    // One key to the focused window, pressed and released.
    static void key(std::uint32_t vk) {
        for (std::uint32_t flags : {plat::KeyStateDownFlag, 0u})
            ASSERT_TRUE(plat::postKeybdMessage(plat::kFocusWindow, vk, flags, 0, nullptr, nullptr));
    }
    // Text typed into the focused window, character by character, whatever the layout.
    static void type(const std::u32string& text) {
        for (char32_t c : text) {
            std::uint32_t character = c, shift = 0;
            for (std::uint32_t flags : {plat::KeyStateDownFlag, 0u})
                ASSERT_TRUE(plat::postKeybdMessage(plat::kFocusWindow, 0, flags, 1, &shift, &character));
        }
    }

    kwtest::Child warden, secondWarden;
    std::unique_ptr<kwtest::TreeReader> reader;
};

// Test names carry the compositor: WaylandKeyWarden/Sway.…, WaylandKeyWarden/KWin.…
struct CompositorName {
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, kwtest::SwaySuite>   ? "Sway"
               : std::is_same_v<T, kwtest::KWinSuite> ? "KWin"
                                                      : "GNOME";
    }
};
using Compositors = ::testing::Types<kwtest::SwaySuite, kwtest::KWinSuite, kwtest::GnomeSuite>;
TYPED_TEST_SUITE(WaylandKeyWarden, Compositors, CompositorName);

TYPED_TEST(WaylandKeyWarden, StartsTheServiceAndTheButtonsPageRoadChangesWhatAButtonDoes) {
    this->startKeyWarden();
    ASSERT_FALSE(this->HasFatalFailure());
    std::vector<Node> nodes = this->awaitShowing("Save Press");
    {
        // The Today Screen does nothing in a Wayland session, so it is no application there.
        const Node* apps = kwtest::named(nodes, "App");
        ASSERT_NE(apps, nullptr);
        QStringList listed;
        for (const auto& [service, path] : this->reader->children(apps->service, apps->path))
            for (const auto& [s2, p2] : this->reader->children(service, path))
                listed.append(this->reader->name(s2, p2));
        EXPECT_TRUE(listed.contains("*<Default>")) << listed.join(", ").toStdString();
        EXPECT_FALSE(listed.contains("Today Screen")) << listed.join(", ").toStdString();
    }
    // The default profile is chosen at start: button 1, its press <Scroll down>, stored, OK.
    this->act(nodes, "Button 1");
    // The press box's text field takes the keyboard, as a tap into it does.
    const Node* pressBox = kwtest::named(nodes, "Press");
    ASSERT_NE(pressBox, nullptr);
    Node field;
    for (const auto& [service, path] : this->reader->children(pressBox->service, pressBox->path)) {
        Node child = this->reader->node(service, path);
        if (child.role == "text") field = child;
    }
    ASSERT_FALSE(field.path.isEmpty()) << "the press box has no text field";
    ASSERT_TRUE(this->reader->grabFocus(field));
    this->key(plat::VK_END);
    for (int i = 0; i < 40; ++i) this->key(0x08);  // Backspace
    this->type(U"<Scroll down>");
    EXPECT_TRUE(kwtest::waitFor([&] { return this->reader->text(field) == "<Scroll down>"; }, 5000))
        << "the field reads " << this->reader->text(field).toStdString();
    this->act(nodes, "Save Press");
    this->act(nodes, "OK");
    EXPECT_EQ(kwtest::waitExit(this->warden, 10000), 0) << "keyWarden did not end with OK";
    std::string stored = kwtest::readHostFile(
        kwtest::hostFile(this->root, "\\My Documents\\keyWarden\\default.cfg"));
    EXPECT_EQ(stored.substr(0, std::min<std::size_t>(stored.size(), 4)), std::string("0S2\0", 4))
        << "the press of button 1 in the default profile";

    // The service took the change: button 1 scrolls down in the application in front.
    Helper& one = this->probe("kwwlprobe", "One", "kw.one");
    std::size_t at = 0;
    ASSERT_TRUE(this->press(kwtest::kButtonKeys[0]));
    EXPECT_EQ(this->nextKey(one, at), "Down");
}

TYPED_TEST(WaylandKeyWarden, ASecondCopyBringsTheFirstForwardAndEnds) {
    this->startKeyWarden();
    ASSERT_FALSE(this->HasFatalFailure());
    Helper& one = this->probe("kwwlprobe", "One", "kw.one");
    ASSERT_EQ(this->focused(), "kw.one");
    std::size_t at = one.lines.seen.size();

    this->secondWarden = kwtest::spawn(kwtest::binPath("keyWarden"), {});
    EXPECT_EQ(kwtest::waitExit(this->secondWarden, 10000), 0);
    EXPECT_TRUE(kwtest::waitFor([&] { return this->focused() == kWardenAppId; }, 5000))
        << "in front: " << this->focused();
    EXPECT_FALSE(one.lines.await("state activated=0", 5000, &at).empty());
    EXPECT_TRUE(kwtest::isRunning(this->warden)) << "the first copy goes on";
}

// A system without Qt's Wayland plugin, as where the package that brings it is missing (hidden
// here from keyWarden alone, in a mount namespace of its own): keyWarden says what is missing
// and opens its window on the X display, or ends with status 1 where there is none, never
// with Qt's abort. One compositor shows it.
class WaylandKeyWardenWithoutPlugin : public WaylandKeyWarden<kwtest::SwaySuite> {};

TEST_F(WaylandKeyWardenWithoutPlugin, WithoutQtsWaylandPluginItSaysSoAndUsesTheXDisplay) {
    if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespaces here";
    std::string platforms = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms";
    std::string onlyX = root.path + "/platforms";
    std::filesystem::create_directories(onlyX);
    std::filesystem::copy_file(platforms + "/libqxcb.so", onlyX + "/libqxcb.so");
    auto start = [&](const std::string& display, const std::string& errFile) {
        std::string script = "mount --bind '" + onlyX + "' '" + platforms + "' && exec env " +
                             (display.empty() ? "-u DISPLAY" : "DISPLAY=" + display) + " '" +
                             kwtest::binPath("keyWarden") + "'";
        return kwtest::spawn("/usr/bin/unshare", {"-m", "sh", "-c", script}, false, errFile);
    };

    std::string alone = root.path + "/alone.err";
    warden = start("", alone);
    EXPECT_EQ(kwtest::waitExit(warden, 20000), 1) << kwtest::readHostFile(alone);
    warden = {};
    EXPECT_NE(kwtest::readHostFile(alone).find("Wayland platform plugin is missing"), std::string::npos)
        << kwtest::readHostFile(alone);

    kwtest::XServer x = kwtest::startXServer();
    unsetenv("DISPLAY");  // for keyWarden alone
    std::string withX = root.path + "/with-x.err";
    warden = start(x.display, withX);
    // It runs as ever: it starts the service, which holds its keys.
    EXPECT_TRUE(kwtest::waitFor(
        [&] { return (routerWindow = plat::findWindow(u"keyROUTERCls", u"keyWarden")) != 0; }, 20000))
        << kwtest::readHostFile(withX);
    EXPECT_TRUE(kwtest::waitFor([&] { return kwtest::hotKeyCount(routerWindow) == 12; }, 10000));
    EXPECT_TRUE(kwtest::isRunning(warden));
    EXPECT_NE(kwtest::readHostFile(withX).find("opens on the X display " + x.display), std::string::npos)
        << kwtest::readHostFile(withX);
    kwtest::stop(warden);
    warden = {};
    kwtest::stopXServer(x);
}

// Its own compositor and buses (the suite's are stopped here): keyWarden and the service it
// started end with the session. Qt ends keyWarden itself when its connection breaks (status 1,
// its own message), before the platform can; keyRouter ends through its shutdown.
template <class Compositor>
class WaylandKeyWardenSessionEnd : public WaylandKeyWarden<Compositor> {};
TYPED_TEST_SUITE(WaylandKeyWardenSessionEnd, Compositors, CompositorName);

TYPED_TEST(WaylandKeyWardenSessionEnd, KeyWardenAndTheServiceEndWithTheCompositor) {
    this->startKeyWarden();
    ASSERT_FALSE(this->HasFatalFailure());
    auto service = static_cast<pid_t>(plat::getWindowThreadProcessId(this->routerWindow));
    ASSERT_GT(service, 0);
    TypeParam::stopCompositor();
    EXPECT_NE(kwtest::waitExit(this->warden, 10000), -1) << "keyWarden outlived its compositor";
    this->warden = {};
    EXPECT_TRUE(kwtest::waitFor([&] { return kill(service, 0) != 0; }, 10000))
        << "keyRouter outlived its compositor";
}

}  // namespace
