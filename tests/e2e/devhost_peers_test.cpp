// The device host against careless and hostile programs of its own user, through its socket:
// a peer past a bound is closed and loses what it held while the others go on, connections
// beyond the limit are refused without the host spinning, a hot key is removed only by its
// owner, a busy holder loses messages but not its keys, keys injected by a program that ends
// go up, and the log tells no key nobody holds. On the test program's Xvfb, with buttons from
// an evdev pipe.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plat/keys.h"
#include "plat/paths.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "support/device_root.h"
#include "support/evdev.h"
#include "support/host_peer.h"
#include "support/lines.h"
#include "support/process.h"
#include "support/xserver.h"

namespace kwtest {
namespace {

constexpr std::uint32_t kButton1 = 0xC1;  // KEY_PROG1 in the default code table
const std::string kHolderWindow = "4660";  // a brokered window of the holder's
constexpr std::uint32_t kKeyQ = 'Q', kKeyW = 'W';

class DevhostPeersTest : public ::testing::Test {
protected:
    void SetUp() override {
        sharedXServer();
        root = makeDeviceRoot();
        errFile = root.path + "/devhost.err";
        buttons = makeEvdevPipe(root.path + "/buttons");
        setEvdevButtons(buttons.path);
    }
    void TearDown() override {
        unplug(buttons);
        stop(devhost);
        removeDeviceRoot(root);
    }
    // Started as a session starts it; with files, under that limit of descriptors.
    void startHost(bool verbose = true, int files = 0) {
        std::vector<std::string> args;
        if (verbose) args.push_back("-v");
        if (files > 0) {
            args.insert(args.begin(), {"--nofile=" + std::to_string(files), binPath("devhost")});
            devhost = spawn("/usr/bin/prlimit", args, false, errFile);
        } else {
            devhost = spawn(binPath("devhost"), args, false, errFile);
        }
        ASSERT_TRUE(devhostAnswers(10000)) << log();
        ASSERT_TRUE(plugIn(buttons));
    }
    std::string log() const { return readHostFile(errFile); }

    // A program holding button 1 on a window of its own, as keyRouter does in a Wayland
    // session: its WM_HOTKEY comes as a MSG line on its connection.
    static void hold(HostPeer& p, const std::string& window = kHolderWindow) {
        ASSERT_EQ(p.ask("WINDOW " + window + " 0 " + hexOf("kwHolder") + " -"), "OK");
        ASSERT_EQ(p.ask("HOTKEY " + window + " 7 0 " + std::to_string(kButton1)), "OK");
    }
    static std::string hexOf(const std::string& text) {
        std::string out;
        char digits[3];
        for (unsigned char c : text) {
            std::snprintf(digits, sizeof digits, "%02x", c);
            out += digits;
        }
        return out;
    }
    void pressButton() {
        ASSERT_TRUE(writeKey(buttons, KEY_PROG1, true));
        ASSERT_TRUE(writeKey(buttons, KEY_PROG1, false));
    }
    // The holder's next WM_HOTKEY (786) for button 1; empty when none came in time.
    static std::string nextHotKey(HostPeer& holder, int ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            std::string l = holder.line(100);
            if (l.rfind("MSG " + kHolderWindow + " 786 7 ", 0) == 0) return l;
        }
        return {};
    }
    static std::string hotKeys() {
        HostPeer p;
        return p.ask("HOTKEYS");
    }

    DeviceRoot root;
    std::string errFile;
    EvdevPipe buttons;
    Child devhost;
};

// Each way of going past a bound closes that connection, and its hot key and window go,
// while the host stays small and another program is served.
TEST_F(DevhostPeersTest, APeerPastABoundIsClosedAndLosesWhatItHeld) {
    startHost();
    if (HasFatalFailure()) return;
    pid_t host = hostPid();
    long before = residentKiB(host);
    const std::string big = hexOf(std::string(8192, 'x'));
    struct Case {
        const char* what;
        std::function<void(HostPeer&)> misbehave;
    };
    const Case cases[] = {
        {"asks without reading the replies",
         [&](HostPeer& p) {
             ASSERT_EQ(p.ask("WINDOW 999 0 " + big + " " + big), "OK");
             std::string many;
             for (int i = 0; i < 200; ++i) many += "WINDOWINFO 999\n";
             for (int round = 0; round < 100 && p.send(many, 200); ++round) {
             }
         }},
        {"waits on an event and sends a line without end",
         [&](HostPeer& p) {
             ASSERT_EQ(p.ask("EVENT " + hexOf("kwFlood") + " 1 0"), "OK");
             ASSERT_TRUE(p.send("WAIT 4294967295\n"));
             std::string chunk(65536, 'y');
             for (int round = 0; round < 64 && p.send(chunk, 200); ++round) {
             }
         }},
        {"sends a line longer than any request",
         [&](HostPeer& p) {
             std::string chunk(65536, 'z');
             for (int round = 0; round < 64 && p.send(chunk, 200); ++round) {
             }
         }},
        {"makes more windows than a program needs",
         [&](HostPeer& p) {
             for (int id = 2000; id < 2400; ++id)
                 if (p.ask("WINDOW " + std::to_string(id) + " 0 " + big + " -").empty()) return;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostPeer peer;
        hold(peer, "777");
        c.misbehave(peer);
        EXPECT_TRUE(peer.closedByHost(10000));
        // What it held went with it; another program is served as before.
        EXPECT_TRUE(waitFor([] { return hotKeys() == "OK "; }, 5000)) << hotKeys();
        HostPeer other;
        EXPECT_EQ(other.ask("WINDOWINFO 777"), "NONE");
        EXPECT_EQ(other.ask("PING"), "PONG");
        long now = residentKiB(host);
        std::printf("[ resident ] %s: %ld KiB (%ld KiB at start)\n", c.what, now, before);
        EXPECT_LT(now, before + 16 * 1024);
    }
}

// The host takes no more connections than its limit leaves room for, refuses the rest at
// once, and does not spin while they wait; closed ones make room again.
TEST_F(DevhostPeersTest, ConnectionsBeyondTheLimitAreRefusedWithoutSpinning) {
    // 128 descriptors: room for 64 connections beside the host's own.
    startHost(true, 128);
    if (HasFatalFailure()) return;
    pid_t host = hostPid();
    std::vector<std::unique_ptr<HostPeer>> peers;
    for (int i = 0; i < 300; ++i) peers.push_back(std::make_unique<HostPeer>());
    for (auto& p : peers) p->send("PING\n", 200);
    int served = 0, refused = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (auto& p : peers) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (p->line(static_cast<int>(std::max<long>(left.count(), 1))) == "PONG")
            ++served;
        else
            ++refused;
    }
    EXPECT_GT(served, 0);
    EXPECT_LE(served, 64);
    EXPECT_GT(refused, 200);
    long cpuBefore = cpuMs(host);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long used = cpuMs(host) - cpuBefore;
    std::printf("[ cpu ] host used %ld ms in 2 s while connections were refused\n", used);
    EXPECT_LT(used, 250) << "the host spins";
    peers.clear();
    EXPECT_TRUE(waitFor([] { return HostPeer().ask("PING", 1000) == "PONG"; }, 5000));
    EXPECT_NE(log().find("connections refused"), std::string::npos);
}

// One program misbehaves every way at once: it floods requests and reads no replies, sends a
// line without end, and opens every connection it can. The holder of button 1 gets each
// press as before, and the host's memory stays bounded. Latency and memory are printed.
TEST_F(DevhostPeersTest, AFloodingPeerTakesNothingFromAWellBehavedHolder) {
    constexpr long kResidentBoundKiB = 64 * 1024;
    startHost(false);
    if (HasFatalFailure()) return;
    pid_t host = hostPid();
    HostPeer holder;
    hold(holder);
    // One press, timed from the write into the device to the holder's MSG line.
    auto pressMs = [&] {
        auto start = std::chrono::steady_clock::now();
        pressButton();
        bool got = !nextHotKey(holder, 10000).empty();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              start)
                        .count();
        return got ? ms : -1.0;
    };
    auto summary = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::to_string(v[v.size() / 2]) + " ms median, " + std::to_string(v.back()) +
               " ms worst";
    };
    std::vector<double> calm;
    for (int i = 0; i < 10; ++i) calm.push_back(pressMs());
    ASSERT_GT(*std::min_element(calm.begin(), calm.end()), 0.0);

    std::atomic<bool> stopping{false};
    const std::string big = hexOf(std::string(8192, 'f'));
    auto flood = [&] {  // asks and never reads; comes back when closed
        std::string many;
        for (int i = 0; i < 100; ++i) many += "WINDOWINFO 999\nHOTKEYS\nPING\n";
        while (!stopping) {
            HostPeer p;
            if (!p.send("WINDOW 999 0 " + big + " " + big + "\n", 200)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            while (!stopping && p.send(many, 100)) {
            }
        }
    };
    auto endless = [&] {  // one line that never ends
        std::string chunk(16384, 'e');
        while (!stopping) {
            HostPeer p;
            while (!stopping && p.send(chunk, 100)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    std::vector<std::thread> misbehaving;
    misbehaving.emplace_back(flood);
    misbehaving.emplace_back(flood);
    misbehaving.emplace_back(endless);
    std::vector<std::unique_ptr<HostPeer>> hoard;  // every connection it can get
    for (int i = 0; i < 400; ++i) hoard.push_back(std::make_unique<HostPeer>());

    std::vector<double> stormy;
    long peak = 0;
    for (int i = 0; i < 20; ++i) {
        stormy.push_back(pressMs());
        peak = std::max(peak, residentKiB(host));
    }
    stopping = true;
    for (std::thread& t : misbehaving) t.join();
    hoard.clear();
    std::printf("[ holder ] WM_HOTKEY calm: %s; during the flood: %s\n", summary(calm).c_str(),
                summary(stormy).c_str());
    std::printf("[ resident ] host at most %ld KiB during the flood (bound %ld KiB)\n", peak,
                kResidentBoundKiB);
    for (double ms : stormy) {
        EXPECT_GT(ms, 0.0) << "a press did not reach the holder";
        EXPECT_LT(ms, 2000.0);
    }
    EXPECT_LT(peak, kResidentBoundKiB);
    EXPECT_EQ(holder.ask("PING"), "PONG");
}

// SIGHUP, as a closing terminal sends it, ends the host as SIGTERM does: its end is logged,
// and the touch driver's shared segment goes with its last user.
TEST_F(DevhostPeersTest, SighupIsACleanEndThatTakesTheSharedSegment) {
    // The touch driver over the test panel, as a device with a touchscreen has it.
    plat::RegKey key;
    ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", key));
    ASSERT_TRUE(plat::regSetString(key, u"DriverName", plat::fromUtf8(libPath("libsimtouch.so"))));
    plat::regCloseKey(key);
    startHost();
    if (HasFatalFailure()) return;
    // The touch driver (tapShim, linked into the device by the host) maps the segment.
    std::string users = plat::runtimeDir() + "/tapShim_SH_SEG.users";
    struct stat st {};
    ASSERT_TRUE(waitFor([&] { return ::stat(users.c_str(), &st) == 0; }, 5000)) << log();
    ::kill(devhost.pid, SIGHUP);
    EXPECT_EQ(waitExit(devhost, 10000), 0);
    EXPECT_NE(log().find("stopped"), std::string::npos) << log();
    EXPECT_NE(::stat(users.c_str(), &st), 0) << "the segment outlived its last user";
}

// A login starts the host through keywarden-session: its log tells no key typed on a button
// device, and the previous session's log is kept beside it rather than grown without end.
TEST_F(DevhostPeersTest, TheSessionLogTellsNoKeyAndKeepsOnePrevious) {
    // The session script beside a host and a keyRouter that ends at once, as installed.
    std::string lib = root.path + "/lib", state = root.path + "/state";
    makeFolders(lib);
    writeHostFile(lib + "/keywarden-session",
                  readHostFile(std::string(KW_TEST_SOURCE_DIR) + "/../../packaging/keywarden-session"));
    writeHostFile(lib + "/keyRouter", "#!/bin/sh\nexit 0\n");
    ::chmod((lib + "/keywarden-session").c_str(), 0755);
    ::chmod((lib + "/keyRouter").c_str(), 0755);
    ASSERT_EQ(::symlink(binPath("devhost").c_str(), (lib + "/devhost").c_str()), 0);
    makeFolders(root.path + "/config/keywarden");
    writeHostFile(root.path + "/config/keywarden/start-at-login", "on\n");
    makeFolders(state + "/keywarden");
    std::string logFile = state + "/keywarden/devhost.log";
    writeHostFile(logFile, "the session before\n");
    setenv("XDG_CONFIG_HOME", (root.path + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    Child session = spawn(lib + "/keywarden-session", {});
    int status = waitExit(session, 20000);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
    ASSERT_EQ(status, 0);
    pid_t host = hostPid();
    ASSERT_GT(host, 0) << readHostFile(logFile);
    ASSERT_TRUE(plugIn(buttons));
    HostPeer holder;
    hold(holder);
    for (std::uint16_t key : {KEY_P, KEY_A, KEY_S, KEY_S}) {
        ASSERT_TRUE(writeKey(buttons, key, true));
        ASSERT_TRUE(writeKey(buttons, key, false));
    }
    pressButton();
    EXPECT_FALSE(nextHotKey(holder).empty());
    holder.close();
    ::kill(host, SIGTERM);
    EXPECT_TRUE(waitFor([&] { return processGone(host); }, 10000));
    std::string text = readHostFile(logFile);
    EXPECT_NE(text.find("ready on"), std::string::npos) << text;
    EXPECT_EQ(text.find("evdev"), std::string::npos) << text;
    EXPECT_EQ(text.find("request"), std::string::npos) << text;
    EXPECT_EQ(readHostFile(logFile + ".1"), "the session before\n");
}

// UNHOTKEY removes only the asking connection's own key, and a "since" still to come counts
// as now: a program that takes the key later gets it.
TEST_F(DevhostPeersTest, OnlyTheOwnerRemovesItsKeyAndNoClaimLiesAhead) {
    startHost();
    if (HasFatalFailure()) return;
    HostPeer holder, other;
    hold(holder);
    EXPECT_EQ(other.ask("UNHOTKEY " + kHolderWindow + " 7"), "FAIL");
    EXPECT_NE(hotKeys().find(kHolderWindow + ":7:"), std::string::npos);

    HostPeer thief;
    EXPECT_EQ(thief.ask("HOTKEY 999 7 0 " + std::to_string(kButton1) + " 9000000000000000000"),
              "OK");
    std::string now = std::to_string(monotonicMicros());
    EXPECT_EQ(holder.ask("HOTKEY " + kHolderWindow + " 8 0 " + std::to_string(kButton1) + " " +
                         now),
              "OK");
    EXPECT_EQ(hotKeys(), "OK " + kHolderWindow + ":8:0:" + std::to_string(kButton1));
    EXPECT_EQ(holder.ask("UNHOTKEY " + kHolderWindow + " 8"), "OK");
}

// A holder that stops reading loses messages, said once, and keeps its hot key: once it
// reads again, the next press reaches it.
TEST_F(DevhostPeersTest, ABusyHolderLosesMessagesButNotItsKey) {
    startHost();
    if (HasFatalFailure()) return;
    HostPeer holder, poster;
    hold(holder);
    // Fill its queue: posts until one is refused.
    std::string post = "POST " + kHolderWindow + " 1024 0 0";
    int posted = 0;
    while (posted < 100000 && poster.ask(post) == "OK") ++posted;
    ASSERT_LT(posted, 100000) << "the queue has no bound";
    pressButton();
    pressButton();
    EXPECT_TRUE(waitFor([&] { return log().find("reads no messages") != std::string::npos; }, 5000));
    // It reads everything, then is pressed again.
    while (!holder.line(500).empty()) {
    }
    pressButton();
    EXPECT_FALSE(nextHotKey(holder).empty()) << log();
    std::string text = log();
    std::size_t said = 0;
    for (auto at = text.find("reads no messages"); at != std::string::npos;
         at = text.find("reads no messages", at + 1))
        ++said;
    EXPECT_EQ(said, 1u);
}

// keybd_event keys a program left down go up when its connection closes, unless another
// program holds the same key down.
TEST_F(DevhostPeersTest, KeysAProgramLeftDownGoUpWhenItCloses) {
    startHost();
    if (HasFatalFailure()) return;
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    auto isDown = [dpy](KeySym sym) {
        char keys[32];
        XQueryKeymap(dpy, keys);
        KeyCode code = XKeysymToKeycode(dpy, sym);
        return code && (keys[code >> 3] & (1 << (code & 7))) != 0;
    };
    {
        HostPeer first, second;
        ASSERT_EQ(first.ask("KEYBD " + std::to_string(kKeyQ) + " 0"), "OK");
        ASSERT_EQ(first.ask("KEYBD " + std::to_string(kKeyW) + " 0"), "OK");
        ASSERT_EQ(second.ask("KEYBD " + std::to_string(kKeyW) + " 0"), "OK");
        ASSERT_TRUE(waitFor([&] { return isDown(XK_q) && isDown(XK_w); }, 5000));
        first.close();
        EXPECT_TRUE(waitFor([&] { return !isDown(XK_q); }, 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(isDown(XK_w)) << "another program still holds it";
    }
    EXPECT_TRUE(waitFor([&] { return !isDown(XK_w); }, 5000));
    XCloseDisplay(dpy);
}

// A normal start logs no key; -v says what it logs and tells only of held buttons.
TEST_F(DevhostPeersTest, TheLogTellsNoKeyNobodyHolds) {
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "-v" : "normal");
        ::unlink(errFile.c_str());
        startHost(verbose);
        if (HasFatalFailure()) return;
        HostPeer holder;
        hold(holder);
        for (std::uint16_t key : {KEY_P, KEY_A, KEY_S, KEY_S}) {
            ASSERT_TRUE(writeKey(buttons, key, true));
            ASSERT_TRUE(writeKey(buttons, key, false));
        }
        pressButton();
        ASSERT_FALSE(nextHotKey(holder).empty());
        ASSERT_EQ(holder.ask("KEYSTATE " + std::to_string(kButton1)), "UP");
        ASSERT_EQ(holder.ask("KEYBD " + std::to_string(kKeyQ) + " 0"), "OK");
        ASSERT_EQ(holder.ask("KEYBD " + std::to_string(kKeyQ) + " 2"), "OK");
        unplug(buttons);
        stop(devhost);
        std::string text = log();
        EXPECT_NE(text.find("ready on"), std::string::npos) << text;
        EXPECT_EQ(text.find("evdev key"), std::string::npos) << text;
        EXPECT_EQ(text.find("KEYSTATE"), std::string::npos) << text;
        EXPECT_EQ(text.find("KEYBD " + std::to_string(kKeyQ)), std::string::npos) << text;
        for (int code : {KEY_P, KEY_A, KEY_S})
            EXPECT_EQ(text.find("evdev button " + std::to_string(code)), std::string::npos);
        if (verbose) {
            EXPECT_NE(text.find("other keys, injected keys and taps never are"), std::string::npos);
            EXPECT_NE(text.find("evdev button " + std::to_string(KEY_PROG1) + " down"),
                      std::string::npos)
                << text;
        } else {
            EXPECT_EQ(text.find("evdev"), std::string::npos) << text;
            EXPECT_EQ(text.find("request"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace kwtest
