// Which program a window belongs to: the rules over what was read of a process or of a desktop
// entry's command, then the reader on real processes made to look like scripts, sandboxes and
// bundles.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "desktop_apps.h"
#include "desktop_common.h"
#include "plat/text.h"
#include "program_identity.h"
#include "support/device_root.h"
#include "support/process.h"

namespace {

using plat::ProcessFacts;

// Turns a process, a launcher's command line or a window's app_id into the path that stands for
// its program. The first tests hand made-up facts to the rules alone, so they need no such
// programs installed. The later ones start real children in a temporary root and let the reader
// collect the facts itself. This sample text serves both the rule test and the sandbox test, which
// therefore expect the same application folder. Fixtures own the root and the children, and end
// the children before the root is removed.
const std::string kFlatpakInfo =
    "[Application]\nname=org.example.Notes\nruntime=runtime/org.example.Platform/x86_64/46\n\n"
    "[Instance]\ninstance-id=1234\n"
    "app-path=/home/u/.local/share/flatpak/app/org.example.Notes/x86_64/stable/0a1b2c/files\n";

// An interpreter's own path would be the same for all its scripts, so the script names the program
// once options are stepped over. In "python3 -u -W ignore -Xdev /a.py", "ignore" belongs to -W and
// -Xdev carries its value, which leaves /a.py. A relative script is joined with the working folder
// and tidied: /home/u/src and tools/../app.py give /home/u/src/app.py. Inline code, a module,
// standard input or a missing folder leave the interpreter itself.
TEST(ProgramIdentity, EachProcessIsTheProgramItsUserMeans) {
    // Interpreters are told by the executable, not by the first argument: with an empty executable
    // "python3" gives nothing, and python3-foo is no version of python3. Busybox is one file for
    // many tools, so there the applet's name decides.
    const std::string py = "/usr/bin/python3.11";
    // The facts are the executable, the arguments and the working folder. The sandbox and bundle
    // parts keep their defaults in these rows.
    struct Case {
        const char* what;
        ProcessFacts facts;
        std::string identity;
    } cases[] = {
        {"a plain program", {"/usr/bin/mousepad", {"mousepad", "notes.txt"}, "/home/u"}, "/usr/bin/mousepad"},
        {"unknown", {"", {"python3", "/opt/a.py"}, "/"}, ""},
        // Scripts, as the kernel starts them from their "#!" line or a user types them.
        {"absolute script", {py, {"/usr/bin/python3", "/opt/app/main.py", "-v"}, "/"}, "/opt/app/main.py"},
        {"relative script", {py, {"python3", "tools/../app.py"}, "/home/u/src"}, "/home/u/src/app.py"},
        {"relative, no folder", {py, {"python3", "app.py"}, ""}, py},
        {"options first", {py, {"python3", "-u", "-W", "ignore", "-Xdev", "/a.py"}, "/"}, "/a.py"},
        {"-- ends options", {py, {"python3", "-B", "--", "-odd.py"}, "/w"}, "/w/-odd.py"},
        {"module", {py, {"python3", "-m", "http.server"}, "/"}, py},
        {"inline code", {py, {"python3", "-Sc", "print(1)", "/a.py"}, "/"}, py},
        {"interactive", {py, {"python3"}, "/"}, py},
        {"standard input", {py, {"python3", "-", "/a.py"}, "/"}, py},
        {"shell script", {"/usr/bin/dash", {"/bin/sh", "-e", "/usr/bin/start-app"}, "/"}, "/usr/bin/start-app"},
        {"shell option value", {"/usr/bin/bash", {"bash", "+o", "posix", "-o", "errexit", "s.sh"}, "/t"}, "/t/s.sh"},
        {"shell -c", {"/usr/bin/bash", {"bash", "-c", "exec x", "/x.sh"}, "/"}, "/usr/bin/bash"},
        {"process substitution", {"/usr/bin/bash", {"bash", "/dev/fd/63"}, "/"}, "/usr/bin/bash"},
        {"busybox applet", {"/bin/busybox", {"sh", "/etc/app.sh"}, "/"}, "/etc/app.sh"},
        {"busybox by name", {"/bin/busybox", {"busybox", "ash", "app.sh"}, "/b"}, "/b/app.sh"},
        {"busybox tool", {"/bin/busybox", {"sleep", "/9"}, "/"}, "/bin/busybox"},
        {"perl -I", {"/usr/bin/perl", {"perl", "-I", "/lib", "-w", "/bin/tool"}, "/"}, "/bin/tool"},
        {"perl -e", {"/usr/bin/perl", {"perl", "-e", "1", "/bin/tool"}, "/"}, "/usr/bin/perl"},
        {"node --require", {"/usr/bin/node", {"node", "--require", "x", "main.js"}, "/srv"}, "/srv/main.js"},
        {"node --eval", {"/usr/bin/node", {"node", "--eval=1", "main.js"}, "/srv"}, "/usr/bin/node"},
        {"ruby", {"/usr/bin/ruby3.1", {"ruby", "-rjson", "/opt/r.rb"}, "/"}, "/opt/r.rb"},
        {"not an interpreter", {"/usr/bin/xterm", {"xterm", "/opt/a.py"}, "/"}, "/usr/bin/xterm"},
        {"versioned name only", {"/usr/bin/python3-foo", {"x", "/a.py"}, "/"}, "/usr/bin/python3-foo"},
        // Snap: the revision goes, so an update keeps the profile.
        {"snap", {"/snap/notes/123/usr/bin/notes", {"notes"}, "/"}, "/snap/notes/current/usr/bin/notes"},
        {"snap tried locally", {"/snap/notes/x2/bin/notes", {"notes"}, "/"}, "/snap/notes/current/bin/notes"},
        {"snap current", {"/snap/notes/current/bin/n", {"n"}, "/"}, "/snap/notes/current/bin/n"},
        {"snap bin", {"/snap/bin/notes", {"notes"}, "/"}, "/snap/bin/notes"},
        {"snap script", {py, {"python3", "/snap/tool/7/bin/t.py"}, "/"}, "/snap/tool/current/bin/t.py"},
        {"not a revision", {"/snap/notes/7b/bin/n", {"n"}, "/"}, "/snap/notes/7b/bin/n"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::programIdentity(c.facts), c.identity) << c.what;
}

TEST(ProgramIdentity, SandboxesAndBundlesNameTheirApplication) {
    // The arguments name a script, yet with Python as the executable the sandbox still decides, as
    // the second row shows. A missing info means no sandbox file, while an empty text is a file
    // without content.
    auto facts = [](std::optional<std::string> info, std::string image, std::string dir,
                    std::string exe = "/app/bin/notes") {
        return ProcessFacts{exe, {"python3", "/app/bin/n.py"}, "/", info, image, dir};
    };
    // The application's folder is the app-path cut after the application's id, so architecture,
    // branch and commit do not matter. If app-path is missing, names another id or contains "..",
    // the system's folder with the id is used. An id that holds a slash is dropped, and the
    // ordinary rules apply. A bundle's folder is compared by whole path parts: /tmp/.mount_N does
    // not cover /tmp/.mount_Nx/bin/n.
    struct Case {
        const char* what;
        ProcessFacts facts;
        std::string identity;
    } cases[] = {
        {"flatpak", facts(kFlatpakInfo, "", ""), "/home/u/.local/share/flatpak/app/org.example.Notes"},
        {"flatpak, any program of it", facts(kFlatpakInfo, "", "", "/usr/bin/python3"),
         "/home/u/.local/share/flatpak/app/org.example.Notes"},
        {"no app-path: the system's", facts("[Application]\r\nname = org.example.Notes\r\n", "", ""),
         "/var/lib/flatpak/app/org.example.Notes"},
        {"app-path of another app", facts("[Application]\nname=org.a.B\n[Instance]\napp-path=/x/app/org.c.D/f\n", "", ""),
         "/var/lib/flatpak/app/org.a.B"},
        {"app-path climbing", facts("[Application]\nname=org.a.B\n[Instance]\napp-path=/x/../app/org.a.B/f\n", "", ""),
         "/var/lib/flatpak/app/org.a.B"},
        {"name in another group", facts("[Runtime]\nname=org.a.B\n", "", ""), "/app/bin/notes"},
        {"an id that climbs", facts("[Application]\nname=../../etc\n", "", ""), "/app/bin/notes"},
        {"an id with a slash", facts("[Application]\nname=org.a/b\n", "", ""), "/app/bin/notes"},
        {"an empty file", facts("", "", ""), "/app/bin/notes"},
        // AppImage: the image, for the programs run from its mounted folder only.
        {"appimage", facts(std::nullopt, "/home/u/Apps/Notes.AppImage", "/tmp/.mount_NotesX1", "/tmp/.mount_NotesX1/usr/bin/notes"),
         "/home/u/Apps/Notes.AppImage"},
        {"appimage child elsewhere", facts(std::nullopt, "/home/u/Apps/Notes.AppImage", "/tmp/.mount_NotesX1", "/usr/bin/firefox"),
         "/usr/bin/firefox"},
        {"appimage, folder prefix only", facts(std::nullopt, "/a/N.AppImage", "/tmp/.mount_N", "/tmp/.mount_Nx/bin/n"),
         "/tmp/.mount_Nx/bin/n"},
        {"appimage relative", facts(std::nullopt, "N.AppImage", "/tmp/.mount_N", "/tmp/.mount_N/bin/n"), "/tmp/.mount_N/bin/n"},
        {"appimage at the root", facts(std::nullopt, "/a/N.AppImage", "/", "/usr/bin/n"), "/usr/bin/n"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::programIdentity(c.facts), c.identity) << c.what;
}

// What a desktop entry starts, for windows whose process the compositor does not tell.
TEST(ProgramIdentity, LaunchedCommandsNameTheProgramBehindTheLauncher) {
    // Replaces the search on PATH, so the results do not depend on what the machine has installed.
    // It takes a bare name or its /usr/bin path and answers an unknown one with an empty text.
    auto find = [](const std::string& name) -> std::string {
        for (const char* known : {"env", "nice", "foot", "python3", "flatpak", "sh", "notes"})
            if (name == known || name == std::string("/usr/bin/") + known) return std::string("/usr/bin/") + known;
        return "";
    };
    // The folder holding the entry tells which installation is meant: this one leads to the user's
    // flatpak/app folder, the others in the table to /var/lib/flatpak.
    const std::string exports = "/home/u/.local/share/flatpak/exports/share/applications";
    // Launchers are peeled off one by one. For env this means passing over options, their values
    // and assignments, so "-u LANG -i GDK_BACKEND=x11 A=b=c -" leaves foot, and the text after -S
    // is first split into words. The peeling has a limit: nine times env before foot gives no
    // program.
    struct Case {
        std::vector<std::string> words;
        std::string folder;
        std::string identity;
    } cases[] = {
        {{"foot", "--app-id=kwone"}, "", "/usr/bin/foot"},
        {{"env", "foot", "--app-id=kwone"}, "", "/usr/bin/foot"},
        {{"env", "-u", "LANG", "-i", "GDK_BACKEND=x11", "A=b=c", "-", "foot"}, "", "/usr/bin/foot"},
        {{"env", "--chdir", "/tmp", "--", "foot"}, "", "/usr/bin/foot"},
        {{"env", "-S", "A=1 foot --x"}, "", "/usr/bin/foot"},
        {{"env", "-SA=1 nice foot"}, "", "/usr/bin/foot"},
        {{"nice", "-n", "5", "env", "python3", "-u", "/opt/t/main.py"}, "", "/opt/t/main.py"},
        {{"env", "python3", "main.py"}, "", "/usr/bin/python3"},  // no folder to find it in
        {{"env", "missing"}, "", ""},
        {{"env", "A=1"}, "", ""},
        {{"env", "env", "env", "env", "env", "env", "env", "env", "env", "foot"}, "", ""},
        {{"flatpak", "run", "--branch=stable", "--command=notes", "org.example.Notes", "%U"}, exports,
         "/home/u/.local/share/flatpak/app/org.example.Notes"},
        {{"env", "flatpak", "run", "org.example.Notes"}, "/usr/share/applications", "/var/lib/flatpak/app/org.example.Notes"},
        {{"flatpak", "run", "--command", "notes", "org.example.Notes"}, "", "/var/lib/flatpak/app/org.example.Notes"},
        {{"flatpak", "list"}, "", "/usr/bin/flatpak"},
        {{"sh", "-c", "foot"}, "", "/usr/bin/sh"},
        {{"/snap/notes/12/bin/notes"}, "", "/snap/notes/current/bin/notes"},
    };
    for (const auto& c : cases) {
        plat::Command command{find(c.words[0]), {c.words.begin() + 1, c.words.end()}};
        // Needed for the snap row, whose path the lookup does not know. The path itself still
        // yields the identity.
        if (command.program.empty()) command.program = c.words[0];
        EXPECT_EQ(plat::launchedProgram(command, c.folder, find), c.identity)
            << ::testing::PrintToString(c.words);
    }
}

// ---- real processes ----

struct WithRoot : ::testing::Test {
    // Made while the test object is built, so it exists before the test's body runs.
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    void TearDown() override { kwtest::removeDeviceRoot(root); }
};

struct RealProcesses : WithRoot {
    // Children that TearDown still has to end. A test that reaps one itself must take it out,
    // because its number could by then belong to another process.
    std::vector<pid_t> started;
    // Each in a process group of its own, which goes with it (a script's own children too).
    void TearDown() override {
        for (pid_t pid : started) {
            // The minus sign addresses the whole process group, which exists because start gives
            // each child its own. Killing only the shell would leave its sleep running.
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // Comes last, since the children run programs and use working folders inside the root.
        WithRoot::TearDown();
    }
    // A program started in `folder` with `environment` added, that runs until the test ends.
    pid_t start(const std::string& folder, std::vector<std::string> argv,
                std::vector<std::string> environment = {}) {
        pid_t pid = fork();
        if (pid == 0) {
            // Done before execv, so the group is in place by the time the new program can be seen.
            setpgid(0, 0);
            if (chdir(folder.c_str()) != 0) _exit(126);
            // putenv stores the pointer and not a copy. The strings live in this function's own
            // parameter, which lasts until execv copies them.
            for (std::string& e : environment) putenv(e.data());
            std::vector<char*> args;
            for (std::string& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            // There is no search on PATH here, so the first word has to be a path.
            execv(args[0], args.data());
            // Leaves without the test program's exit handlers, which must not run a second time in
            // the child.
            _exit(127);
        }
        started.push_back(pid);
        return pid;
    }
    // Waits until the process runs its program: its exe is no longer the test's, and its
    // command line, which the kernel sets a moment after the exe, is there.
    std::string identityOnceStarted(pid_t pid, const std::string& exe) {
        std::string folder = "/proc/" + std::to_string(pid);
        kwtest::waitFor([&] {
            std::error_code ec;
            // The link in /proc names the real file, so callers pass a resolved path. With the
            // error code, a process that is not readable yet counts as "not ready" instead of
            // throwing.
            return std::filesystem::read_symlink(folder + "/exe", ec) == exe &&
                   !kwtest::readHostFile(folder + "/cmdline").empty();
        }, 5000);
        return plat::toUtf8(plat::processModuleFileName(static_cast<std::uint32_t>(pid)));
    }
    // copy_file throws if the target exists, so each call needs a fresh path.
    std::string copy(const std::string& program, const std::string& to) {
        std::filesystem::create_directories(std::filesystem::path(to).parent_path());
        std::filesystem::copy_file(program, to);
        chmod(to.c_str(), 0755);
        return to;
    }
};

TEST_F(RealProcesses, ScriptsPlainProgramsAndBundles) {
    // /bin/sh is often a link, while the process will report the file behind it.
    std::string shell = std::filesystem::canonical("/bin/sh").string();
    std::string sleeper = std::filesystem::canonical("/bin/sleep").string();
    // Needs no execute bit, as the shell is started directly and reads it as an argument.
    kwtest::writeHostFile(root.path + "/work/tools/app.sh", "sleep 60\n");

    // A script by a relative path, and run with 240 KiB of arguments after it.
    pid_t script = start(root.path + "/work", {shell, "tools/../tools/app.sh"});
    EXPECT_EQ(identityOnceStarted(script, shell), root.path + "/work/tools/app.sh");
    std::vector<std::string> longLine = {shell, "tools/app.sh"};
    // Growing from two words to six adds four of 60 KiB. They are split up because Linux limits
    // the length of a single argument, and the script in front of them must still be found.
    longLine.resize(6, std::string(60 * 1024, 'x'));
    pid_t many = start(root.path + "/work", longLine);
    EXPECT_EQ(identityOnceStarted(many, shell), root.path + "/work/tools/app.sh");

    // A plain program keeps its path; so does a program that inherited a bundle's variables
    // but runs from elsewhere.
    std::string plain = copy(sleeper, root.path + "/bin/Plain");
    EXPECT_EQ(identityOnceStarted(start("/", {plain, "60"}), plain), plain);
    std::string mounted = root.path + "/.mount_NotesAb12";
    // The image file need not exist for this test; only its path is reported.
    std::vector<std::string> bundle = {"APPIMAGE=" + root.path + "/Notes.AppImage", "APPDIR=" + mounted};
    EXPECT_EQ(identityOnceStarted(start("/", {plain, "60"}, bundle), plain), plain);

    // The bundle's own program: the image file.
    std::string inside = copy(sleeper, mounted + "/usr/bin/notes");
    EXPECT_EQ(identityOnceStarted(start("/", {inside, "60"}, bundle), inside),
              root.path + "/Notes.AppImage");

    // A program replaced on disk while it runs is still that program.
    std::string replaced = copy(sleeper, root.path + "/bin/Replaced");
    pid_t pid = start("/", {replaced, "60"});
    // Must hold before the file is removed, or the later check would say nothing about the
    // removal.
    ASSERT_EQ(identityOnceStarted(pid, replaced), replaced);
    std::filesystem::remove(replaced);
    // Linux adds " (deleted)" to the link once the file is gone. The wait looks for that text, and
    // the identity must come back without it.
    EXPECT_EQ(identityOnceStarted(pid, replaced + " (deleted)"), replaced);

    // A process that ended has none.
    kill(pid, SIGKILL);
    // Until it is reaped, an ended child keeps its entry in /proc.
    waitpid(pid, nullptr, 0);
    // Works because this child was the last one started.
    started.pop_back();
    EXPECT_EQ(plat::processModuleFileName(static_cast<std::uint32_t>(pid)), u"");
    EXPECT_EQ(plat::processModuleFileName(0), u"");
}

// A stand-in for a Flatpak sandbox: a process whose root is a folder holding the sandbox's
// .flatpak-info (a private root, as the sandbox gives its applications).
TEST_F(RealProcesses, AProcessInASandboxIsItsApplication) {
    // An empty identity means the file must not count, and the process is then named by its
    // executable. A pipe must not be waited on, since nobody writes to it, and the large text is
    // valid at its start but runs past 70000 bytes.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        std::string identity;
    } cases[] = {
        {"the sandbox's file",
         [](const std::string& info) { kwtest::writeHostFile(info, kFlatpakInfo); },
         "/home/u/.local/share/flatpak/app/org.example.Notes"},
        {"a link the process placed",
         [&](const std::string& info) {
             // The target holds valid text, so a reader that followed the link would report the
             // application.
             kwtest::writeHostFile(root.path + "/elsewhere", kFlatpakInfo);
             symlink((root.path + "/elsewhere").c_str(), info.c_str());
         },
         ""},
        {"a pipe", [](const std::string& info) { mkfifo(info.c_str(), 0600); }, ""},
        {"too large",
         [](const std::string& info) { kwtest::writeHostFile(info, kFlatpakInfo + std::string(70000, '#')); },
         ""},
    };
    // The children below are forked without running another program, so their executable is the
    // test itself.
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    for (const auto& c : cases) {
        std::string sandbox = root.path + "/sandbox";
        // The cases share one folder, and a file left by the previous case would stand in the way
        // of the next.
        std::filesystem::remove_all(sandbox);
        std::filesystem::create_directories(sandbox);
        c.make(sandbox + "/.flatpak-info");
        // The child sends one byte after changing its root. Reading its identity earlier could
        // still see the ordinary root.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            // A user namespace first where the test may not change its root itself.
            if (chroot(sandbox.c_str()) != 0 &&
                (unshare(CLONE_NEWUSER) != 0 || chroot(sandbox.c_str()) != 0))
                _exit(1);
            char ok = 1;
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            // Keeps the process alive while it is examined; TearDown ends it.
            pause();
            _exit(0);
        }
        started.push_back(pid);
        // With the parent's copy open, the read below would wait forever for a child that left
        // without writing. Closed, it gets the end of the data and rooted becomes false.
        close(ready[1]);
        char ok = 0;
        bool rooted = read(ready[0], &ok, 1) == 1;
        close(ready[0]);
        // Leaves the test at once. The child is already in the list, so it is still reaped.
        if (!rooted) GTEST_SKIP() << "this machine lets the test give a process no root of its own";
        std::string identity = plat::toUtf8(plat::processModuleFileName(static_cast<std::uint32_t>(pid)));
        EXPECT_EQ(identity, c.identity.empty() ? self : c.identity) << c.what;
    }
}

// ---- windows known only by their app_id ----

TEST_F(WithRoot, AnAppIdNamesTheProgramItsEntryLaunches) {
    std::string bin = root.path + "/bin", home = kwtest::xdgDataHome(root);
    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const char* name : {"foot", "env", "wev"}) {
        // These are never run by the test; an executable file of the right name is enough for the
        // lookup.
        kwtest::writeHostFile(bin + "/" + name, "#!/bin/sh\n");
        chmod((bin + "/" + name).c_str(), 0755);
    }
    // Replaces the whole path, so a flatpak on the machine cannot be found and change the results.
    setenv("PATH", bin.c_str(), 1);
    const std::string entry = "[Desktop Entry]\nType=Application\nName=K\n";
    kwtest::writeHostFile(home + "/applications/kwone.desktop", entry + "Exec=env foot --app-id=kwone\n");
    kwtest::writeHostFile(home + "/applications/kwtwo.desktop", entry + "Exec=env foot --app-id=kwtwo\n");
    kwtest::writeHostFile(home + "/applications/org.example.Notes.desktop",
                          entry + "Exec=env flatpak run org.example.Notes\n");  // flatpak not found
    // Stands for an installed application without a desktop entry, which is recognised by its
    // folder.
    std::filesystem::create_directories(home + "/flatpak/app/org.example.Tasks/current");
    // Both foot entries give the same program although their app_ids differ. The Notes entry has a
    // launcher that cannot be found, so the answer is empty. "../bin/wev" is refused for its path
    // parts, although wev alone is found.
    struct Case {
        std::string appId;
        std::string program;
    } cases[] = {
        {"kwone", bin + "/foot"},
        {"kwtwo", bin + "/foot"},  // the same program, whatever its entry calls its windows
        {"wev", bin + "/wev"},     // no entry: the program of that name
        {"org.example.Tasks", home + "/flatpak/app/org.example.Tasks"},  // installed, no entry
        {"org.example.Notes", ""},
        {"missing", ""},
        {"../bin/wev", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::appIdProgram(c.appId), c.program) << c.appId;
    // The environment belongs to the whole test program, so tests that run later need the old
    // value.
    setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
