// Processes, libraries and the shell services: the command line, program and library
// lookup by the handheld's rules, detached program starts, shortcuts and documents, message
// boxes through xmessage, and the configured reboot command. Nothing here goes through a
// shell: every program gets its arguments as separate argv elements.
#include "plat/process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "plat/files.h"
#include "plat/hotkey.h"
#include "plat/messages.h"
#include "plat/paths.h"
#include "plat/registry.h"
#include "plat/shortcut.h"
#include "plat/text.h"
#include "spawn.h"

namespace plat {

// Weak: a build of the platform without the hot-key broker still links; the export is then
// simply missing, as a missing export is on the handheld.
[[gnu::weak]] bool unregisterFunc1(std::uint32_t modifiers, std::uint32_t vk);

namespace {

std::u16string gCommandLine;

bool endsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
    return text.size() >= suffix.size() &&
           equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool isAbsolute(std::u16string_view path) {
    return !path.empty() && (path[0] == u'\\' || path[0] == u'/');
}

bool isRegularFile(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string programFolder() {
    std::string self = programPath();
    std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

// The name itself and, for "x.exe", also "x".
std::vector<std::u16string> nameForms(std::u16string_view name) {
    std::vector<std::u16string> forms{std::u16string(name)};
    if (endsWithNoCase(name, u".exe") && name.size() > 4)
        forms.emplace_back(name.substr(0, name.size() - 4));
    return forms;
}

// CreateProcess's lookup: as given (an absolute device or host path), then in \Windows,
// beside the running program, then on PATH. onHost tells a program of the host desktop (a
// host path or found on PATH) from one of the device.
std::optional<std::string> findProgram(std::u16string_view program, bool* onHost = nullptr) {
    if (onHost) *onHost = false;
    if (program.empty()) return std::nullopt;
    if (isAbsolute(program)) {
        for (const auto& form : nameForms(program))
            if (auto host = hostPath(form); host && detail::isExecutableFile(*host)) {
                if (onHost) *onHost = program[0] == u'/';
                return host;
            }
        return std::nullopt;
    }
    // A bare name only: relative paths have no meaning on the device.
    if (program.find_first_of(u"\\/") != std::u16string_view::npos) return std::nullopt;
    for (const auto& form : nameForms(program))
        if (auto host = hostPath(u"\\Windows\\" + form); host && detail::isExecutableFile(*host))
            return host;
    std::string folder = programFolder();
    for (const auto& form : nameForms(program)) {
        std::string host = folder + "/" + toUtf8(form);
        if (!folder.empty() && detail::isExecutableFile(host)) return host;
    }
    for (const auto& form : nameForms(program))
        if (std::string host = detail::findOnPath(toUtf8(form)); !host.empty()) {
            if (onHost) *onHost = true;
            return host;
        }
    return std::nullopt;
}

// Reads a whole small file as bytes; nullopt when missing or larger than limit.
std::optional<std::string> readSmallFile(std::u16string_view path, std::size_t limit) {
    File f = createFile(path, Access::read, Share::read, Disposition::openExisting);
    if (!isValid(f)) return std::nullopt;
    std::string bytes(limit + 1, '\0');
    std::size_t got = 0;
    bool ok = readFile(f, bytes.data(), bytes.size(), &got);
    closeFile(f);
    if (!ok || got > limit) return std::nullopt;
    bytes.resize(got);
    return bytes;
}


// Opens a document with the configured opener; the path is one argv element.
bool openDocument(const std::string& host) {
    std::string opener = toUtf8(detail::platformSetting(u"Opener"));
    if (opener.empty()) opener = "xdg-open";
    return detail::spawnDetached(opener, {opener, host}, true) != 0;
}

// A desktop program expects its arguments as separate words, as its desktop entry gives them;
// the parameters follow as one more word.
bool startHostProgram(const std::string& program, std::u16string_view arguments,
                      std::u16string_view parameters) {
    auto words = splitQuotedWords(toUtf8(arguments));
    if (!words) return false;
    words->insert(words->begin(), program);
    if (!parameters.empty()) words->push_back(toUtf8(parameters));
    return detail::spawnDetached(program, *words, false) != 0;
}

bool shellExecuteAt(std::u16string_view file, std::u16string_view parameters, int depth) {
    if (file.empty() || depth > 4) return false;  // a shortcut to a shortcut to ... ends here
    if (endsWithNoCase(file, u".lnk")) {
        auto bytes = readSmallFile(file, kMaxShortcutBytes);
        auto shortcut = bytes ? parseShortcut(*bytes) : std::nullopt;
        if (!shortcut) return false;
        bool onHost = false;
        auto program = findProgram(shortcut->target, &onHost);
        if (program && onHost) return startHostProgram(*program, shortcut->arguments, parameters);
        std::u16string arguments = shortcut->arguments;
        if (!parameters.empty()) arguments += (arguments.empty() ? u"" : u" ") + std::u16string(parameters);
        return shellExecuteAt(shortcut->target, arguments, depth + 1);
    }
    if (findProgram(file)) return createProcess(file, parameters) != 0;
    // The help viewer is the desktop's browser: the page (before any "#topic") is opened.
    if (equalsNoCase(file, u"peghelp.exe") || equalsNoCase(file, u"peghelp")) {
        std::u16string page(parameters.substr(0, parameters.find(u'#')));
        auto host = hostPath(page);
        return host && isRegularFile(*host) && openDocument(*host);
    }
    auto host = hostPath(file);
    return host && isRegularFile(*host) && openDocument(*host);
}

// "coredll.dll" is the platform itself: a module handle that is not a dlopen handle.
int gCoreDll;
Module coreDll() { return &gCoreDll; }

std::optional<std::string> findLibrary(std::u16string_view name) {
    if (isAbsolute(name)) {
        auto host = hostPath(name);
        if (host && isRegularFile(*host)) return host;
        return std::nullopt;
    }
    if (name.find_first_of(u"\\/") != std::u16string_view::npos) return std::nullopt;
    std::u16string stem(name);
    if (endsWithNoCase(stem, u".dll") && stem.size() > 4) stem.resize(stem.size() - 4);
    const std::vector<std::u16string> files{std::u16string(name), stem + u".so", u"lib" + stem + u".so"};
    std::string folder = programFolder();
    for (const std::string& dir : {folder, folder + "/../lib"}) {
        if (folder.empty()) break;
        for (const auto& f : files)
            if (std::string host = dir + "/" + toUtf8(f); isRegularFile(host)) return host;
    }
    for (const auto& f : files)
        if (auto host = hostPath(u"\\Windows\\" + f); host && isRegularFile(*host)) return host;
    return std::nullopt;
}


// Runs xmessage with the text on its standard input (never as options) and waits for the
// answer; its exit status is the button's value.
int runMessageBox(const std::string& xmessage, const std::string& text, const std::string& caption,
                  bool yesNo) {
    // The text waits in a memory file, so xmessage may read it or not without blocking us.
    int in = memfd_create("kw-message", MFD_CLOEXEC);
    if (in < 0) return 0;
    bool written = write(in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!written || lseek(in, 0, SEEK_SET) != 0) {
        close(in);
        return 0;
    }
    std::vector<std::string> args{xmessage, "-center", "-title", caption, "-buttons",
                                  yesNo ? "Yes:6,No:7" : "OK:1", "-default", yesNo ? "Yes" : "OK",
                                  "-file", "-"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        execv(xmessage.c_str(), argv.data());
        _exit(127);
    }
    close(in);
    if (pid < 0) return 0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    if (!WIFEXITED(status)) return 0;
    int code = WEXITSTATUS(status);
    if (code == IDOK || code == IDYES || code == IDNO) return code;
    return 0;  // closed without an answer, or xmessage failed
}

}  // namespace

namespace detail {

bool platformSetting(std::u16string_view name, std::u16string& text) {
    RegKey key;
    if (!regOpenKey(RegRoot::localMachine, u"Platform", key)) return false;
    bool found = regGetString(key, name, text, 4096);
    regCloseKey(key);
    while (found && !text.empty() && text.back() == u'\0') text.pop_back();
    return found;
}

std::u16string platformSetting(std::u16string_view name) {
    std::u16string text;
    platformSetting(name, text);
    return text;
}

// Splits a configured command at blanks (no quoting, no shell).
std::vector<std::string> splitWords(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    for (char c : command) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

bool isExecutableFile(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(host.c_str(), X_OK) == 0;
}

std::string findOnPath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/' && isExecutableFile(dir + "/" + name))
            return dir + "/" + name;
        start = end + 1;
    }
    return {};
}

std::uint32_t spawnDetached(const std::string& program, const std::vector<std::string>& args,
                            bool searchPath) {
    std::string path = program;
    if (searchPath && program.find('/') == std::string::npos) path = findOnPath(program);
    if (path.empty() || args.empty()) return 0;
    // Everything the children use is prepared before fork.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return 0;

    // Double fork: the grandchild is adopted by init, so it never becomes our zombie. The
    // middle child reports the grandchild's id; a failed exec adds a second word.
    pid_t middle = fork();
    if (middle < 0) {
        close(report[0]);
        close(report[1]);
        return 0;
    }
    if (middle == 0) {
        setsid();
        pid_t child = fork();
        if (child == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            execv(path.c_str(), argv.data());
            std::int32_t failed = -1;
            ssize_t ignored = write(report[1], &failed, sizeof failed);
            (void)ignored;
            _exit(127);
        }
        std::int32_t id = child > 0 ? child : 0;
        ssize_t ignored = write(report[1], &id, sizeof id);
        (void)ignored;
        _exit(0);
    }
    close(report[1]);
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::int32_t words[2] = {0, 0};
    std::size_t got = 0;
    while (got < sizeof words) {
        ssize_t n = read(report[0], reinterpret_cast<char*>(words) + got, sizeof words - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(report[0]);
    if (got != sizeof words[0] || words[0] <= 0) return 0;  // no id, or the exec failed
    return static_cast<std::uint32_t>(words[0]);
}

}  // namespace detail

void initCommandLine(int argc, char** argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) joined += ' ';
        joined += argv[i];
    }
    gCommandLine = fromUtf8(joined);
}

std::u16string getCommandLine() { return gCommandLine; }

std::string programPath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::uint32_t createProcess(std::u16string_view program, std::u16string_view commandLine) {
    auto host = findProgram(program);
    if (!host) return 0;
    std::vector<std::string> argv{*host};
    // The child receives the whole command line as one argument, as the handheld hands it.
    if (!commandLine.empty()) argv.push_back(toUtf8(commandLine));
    return detail::spawnDetached(*host, argv, false);
}

bool shellExecute(std::u16string_view file, std::u16string_view parameters) {
    return shellExecuteAt(file, parameters, 0);
}

Module loadLibrary(std::u16string_view name) {
    std::u16string_view base = name.substr(name.find_last_of(u"\\/") + 1);
    if (equalsNoCase(base, u"coredll.dll") || equalsNoCase(base, u"coredll")) return coreDll();
    auto host = findLibrary(name);
    if (!host) return nullptr;
    return dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* getProcAddress(Module module, const char* name) {
    if (!module || !name) return nullptr;
    if (module == coreDll()) {
        // The only export of the platform that callers reach by name.
        if (std::strcmp(name, "UnregisterFunc1") != 0 || !&plat::unregisterFunc1) return nullptr;
        return reinterpret_cast<void*>(&plat::unregisterFunc1);
    }
    return dlsym(module, name);
}

void freeLibrary(Module module) {
    if (module && module != coreDll()) dlclose(module);
}

std::u16string getSpecialFolderPath(int csidl) {
    return csidl == CSIDL_STARTMENU ? u"\\Windows\\Start Menu" : u"";
}

std::u16string getOemInfo() { return detail::platformSetting(u"OEMInfo"); }

int messageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) {
    std::string xmessage = detail::findOnPath("xmessage");
    if (xmessage.empty() || !std::getenv("DISPLAY")) return 0;
    bool yesNo = (flags & 0xF) == MB_YESNO;
    // xmessage draws Latin-1; the texts are Windows Latin-1 anyway.
    return runMessageBox(xmessage, toAnsi(text), toAnsi(caption), yesNo);
}

bool softReset() {
    std::vector<std::string> words =
        detail::splitWords(toUtf8(detail::platformSetting(u"RebootCommand")));
    if (words.empty()) return false;  // never reboots unless a user configured how
    return detail::spawnDetached(words[0], words, true) != 0;
}

}  // namespace plat
