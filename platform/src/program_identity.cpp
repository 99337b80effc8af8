#include "program_identity.h"

#include <algorithm>

namespace plat {

namespace {

constexpr std::string_view kSystemFlatpak = "/var/lib/flatpak";
constexpr std::string_view kExportedEntries = "/exports/share/applications";

std::string_view baseName(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether name is one of the blank-separated words of list.
bool listed(std::string_view list, std::string_view name) {
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find(' ', at);
        if (end == std::string_view::npos) end = list.size();
        if (end > at && list.substr(at, end - at) == name) return true;
        at = end + 1;
    }
    return false;
}

// How a program reads its command line up to the word that matters: the script of an
// interpreter, the program of a launcher.
struct Options {
    std::string_view names;         // program names, interpreters without version digits
    std::string_view valueLetters;  // short options with a value: the rest of the word, else the next
    std::string_view codeLetters;   // short options that give the program text itself
    std::string_view longValues;    // long options whose value is the next word (unless "=")
    std::string_view longCode;      // long options that give the program text itself
    bool plus = false;              // "+o" as well as "-o" (shells)
    bool assignments = false;       // NAME=VALUE words come before the program (env), and
                                    // "-" is an option (an empty environment)
};

// Interpreters: the first word that is no option is the script. Their code given on the command
// line ("-c", "-e") or on standard input ("-", "-s") names no script.
constexpr Options kInterpreters[] = {
    {"python pypy", "WXQ", "cm", "--check-hash-based-pycs", ""},
    {"perl", "I", "eE", "", ""},
    {"sh bash dash ash zsh ksh mksh lksh yash tcsh csh", "oO", "cs", "--rcfile --init-file", "", true},
    {"node nodejs", "r", "ep", "--require --import --loader --experimental-loader --input-type",
     "--eval --print"},
    {"ruby", "ICEr", "e", "", ""},
    {"lua luajit", "l", "e", "", ""},
    {"php", "cdz", "rBRFE", "", ""},
    {"tclsh wish", "", "", "-encoding", ""},
    {"gjs", "I", "c", "--include-path", "--command"},
    {"Rscript", "", "e", "", ""},
};

// Launchers: they start the program named by their first word that is no option (env also
// skips NAME=VALUE words); the program is what the user means.
constexpr Options kLaunchers[] = {
    {"env", "uCS", "", "--unset --chdir --split-string", "", false, true},
    {"nice", "n", "", "--adjustment", ""},
    {"ionice", "cn", "", "--class --classdata", ""},
    {"stdbuf", "ioe", "", "--input --output --error", ""},
    {"nohup setsid prime-run", "", "", "", ""},
    {"dbus-run-session", "", "", "--config-file --dbus-daemon", ""},
};

// "python3.11" and "python3" are "python": interpreters are installed under versioned names.
std::string_view withoutVersion(std::string_view name) {
    while (!name.empty() && (isDigit(name.back()) || name.back() == '.')) name.remove_suffix(1);
    return name;
}

template <std::size_t N>
const Options* rulesOf(const Options (&table)[N], std::string_view name) {
    for (const Options& o : table)
        if (listed(o.names, name)) return &o;
    return nullptr;
}

// The index of the first word from `from` that is no option, or words.size() when there is
// none or the program's text is given instead (code on the command line or standard input).
std::size_t firstOperand(const Options& o, const std::vector<std::string>& words, std::size_t from) {
    for (std::size_t i = from; i < words.size(); ++i) {
        std::string_view word = words[i];
        if (word == "--") return i + 1;
        if (word == "-") {
            if (o.assignments) continue;
            return words.size();  // the program on standard input
        }
        bool option = word.size() > 1 && (word[0] == '-' || (o.plus && word[0] == '+'));
        if (!option) {
            if (o.assignments && word.find('=') != std::string_view::npos && word[0] != '=') continue;
            return i;
        }
        std::string_view name = word.substr(0, word.find('='));
        if (listed(o.longCode, name)) return words.size();
        if (listed(o.longValues, name)) {
            if (name.size() == word.size()) ++i;  // its value is the next word
            continue;
        }
        if (word.starts_with("--")) continue;  // a long flag
        for (std::size_t j = 1; j < word.size(); ++j) {
            if (o.codeLetters.find(word[j]) != std::string_view::npos) return words.size();
            if (o.valueLetters.find(word[j]) != std::string_view::npos) {
                if (j + 1 == word.size()) ++i;  // the value is the next word
                break;                          // else the rest of this word
            }
        }
    }
    return words.size();
}

// The script an interpreter runs, as its command line names it; nullopt for another program or
// no script. busybox runs its shells under their own names.
std::optional<std::string> scriptOf(std::string_view program,
                                    const std::vector<std::string>& words, std::size_t from) {
    std::string_view name = baseName(program);
    if (name == "busybox") {
        // The applet is its own name (argv[0]), else its first argument.
        if (from > 0 && from <= words.size() && baseName(words[from - 1]) != "busybox")
            name = baseName(words[from - 1]);
        else if (from < words.size())
            name = baseName(words[from++]);
    }
    const Options* o = rulesOf(kInterpreters, withoutVersion(name));
    if (!o) return std::nullopt;
    std::size_t at = firstOperand(*o, words, from);
    if (at >= words.size() || words[at].empty()) return std::nullopt;
    return words[at];
}

// "/snap/NAME/REVISION/…" → "/snap/NAME/current/…": the revision changes with every update.
std::string withoutSnapRevision(std::string path) {
    constexpr std::string_view snap = "/snap/";
    if (!path.starts_with(snap)) return path;
    std::size_t nameEnd = path.find('/', snap.size());
    if (nameEnd == std::string::npos || nameEnd == snap.size()) return path;
    std::size_t revisionEnd = path.find('/', nameEnd + 1);
    if (revisionEnd == std::string::npos) return path;
    std::string_view revision(path.data() + nameEnd + 1, revisionEnd - nameEnd - 1);
    if (revision.starts_with('x')) revision.remove_prefix(1);  // a revision installed locally
    if (revision.empty() || !std::all_of(revision.begin(), revision.end(), isDigit)) return path;
    return path.replace(nameEnd + 1, revisionEnd - nameEnd - 1, "current");
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The value of key in [group] of a key file; "" when missing.
std::string keyFileValue(std::string_view text, std::string_view group, std::string_view key) {
    bool inGroup = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = trimmed(text.substr(at, end - at));
        at = end + 1;
        if (line.starts_with('[')) {
            inGroup = line.size() == group.size() + 2 && line.ends_with(']') &&
                      line.substr(1, group.size()) == group;
        } else if (auto eq = line.find('='); inGroup && eq != std::string_view::npos &&
                                             trimmed(line.substr(0, eq)) == key) {
            return std::string(trimmed(line.substr(eq + 1)));
        }
    }
    return {};
}

// A sandbox's application: the id from [Application], the installation from the instance's
// app-path "<installation>/app/<id>/<arch>/<branch>/<commit>/files", else the system's.
std::string flatpakIdentity(std::string_view info) {
    std::string id = keyFileValue(info, "Application", "name");
    std::string appPath = keyFileValue(info, "Instance", "app-path");
    std::string installation(kSystemFlatpak);
    std::size_t at = appPath.rfind("/app/" + id + "/");
    if (!id.empty() && at != std::string::npos && at > 0) {
        std::string prefix = appPath.substr(0, at);
        if (normalPath(prefix) == prefix) installation = prefix;
    }
    return flatpakAppFolder(installation, id);
}

// "flatpak run [OPTIONS] APPID [ARGUMENTS]": the first word after the options that is an
// application id (an option's value given as the next word is no id).
std::string flatpakRunIdentity(const std::vector<std::string>& words, std::string_view entryFolder) {
    if (words.empty() || words[0] != "run") return {};
    std::string installation(kSystemFlatpak);
    if (entryFolder.ends_with(kExportedEntries) && entryFolder.size() > kExportedEntries.size())
        installation = std::string(entryFolder.substr(0, entryFolder.size() - kExportedEntries.size()));
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].starts_with('-')) continue;
        std::string folder = flatpakAppFolder(installation, words[i]);
        if (!folder.empty()) return folder;
    }
    return {};
}

bool isAppIdElement(std::string_view e) {
    if (e.empty() || isDigit(e[0]) || e[0] == '-') return false;
    return std::all_of(e.begin(), e.end(), [](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    });
}

}  // namespace

std::string normalPath(std::string_view path) {
    if (!path.starts_with('/')) return {};
    std::vector<std::string_view> parts;
    for (std::size_t at = 1; at <= path.size();) {
        std::size_t end = std::min(path.find('/', at), path.size());
        std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
    }
    if (parts.empty()) return "/";
    std::string out;
    for (std::string_view p : parts) (out += '/') += p;
    return out;
}

std::string flatpakAppFolder(std::string_view installation, std::string_view appId) {
    // A reverse-DNS id of at least two elements, as flatpak names applications.
    if (appId.size() > 255 || appId.find('.') == std::string_view::npos) return {};
    for (std::size_t at = 0; at <= appId.size();) {
        std::size_t end = std::min(appId.find('.', at), appId.size());
        if (!isAppIdElement(appId.substr(at, end - at))) return {};
        at = end + 1;
    }
    return std::string(installation) + "/app/" + std::string(appId);
}

std::string programIdentity(const ProcessFacts& facts) {
    if (facts.exe.empty()) return {};
    if (facts.flatpakInfo) {
        std::string app = flatpakIdentity(*facts.flatpakInfo);
        if (!app.empty()) return app;
    }
    // A bundle's programs run from the folder it mounted for this run; a program started from
    // there that inherited the variables but runs from elsewhere is not the bundle.
    std::string image = normalPath(facts.appImage), mounted = normalPath(facts.appDir);
    if (!image.empty() && mounted.size() > 1 && facts.exe.starts_with(mounted + "/"))
        return image;
    std::string program = facts.exe;
    if (auto script = scriptOf(facts.exe, facts.arguments, 1)) {
        // A relative script is found from the working folder, when that is known.
        std::string path = normalPath(script->starts_with('/') ? *script
                                      : facts.cwd.starts_with('/') ? facts.cwd + "/" + *script
                                                                   : std::string());
        // Code read through a descriptor (a shell's "<(…)") names no program.
        if (!path.empty() && !path.starts_with("/dev/") && !path.starts_with("/proc/"))
            program = path;
    }
    return withoutSnapRevision(program);
}

std::string launchedProgram(const Command& command, std::string_view entryFolder,
                            const FindProgram& find) {
    std::string program = command.program;
    std::vector<std::string> words = command.arguments;
    constexpr int kMaxLaunchers = 8;  // env env env …: each step is one launcher
    for (int step = 0; const Options* o = rulesOf(kLaunchers, baseName(program)); ++step) {
        if (step == kMaxLaunchers) return {};
        bool env = baseName(program) == "env";
        // env -S "program arguments" splits its value into words of the command line.
        for (std::size_t i = 0; env && i < words.size(); ++i) {
            std::string_view word = words[i];
            if (!(word.starts_with("-S") || word.starts_with("--split-string"))) continue;
            std::string value;
            std::size_t drop = 1;
            if (word == "-S" || word == "--split-string") {
                if (i + 1 < words.size()) value = words[i + 1];
                drop = 2;
            } else {
                value = std::string(word.substr(word.starts_with("-S") ? 2 : word.find('=') + 1));
            }
            std::vector<std::string> split;
            for (std::size_t a = 0; a < value.size();) {
                std::size_t b = std::min(value.find_first_of(" \t", a), value.size());
                if (b > a) split.emplace_back(value.substr(a, b - a));
                a = b + 1;
            }
            words.erase(words.begin() + static_cast<long>(i),
                        words.begin() + static_cast<long>(std::min(i + drop, words.size())));
            words.insert(words.begin() + static_cast<long>(i), split.begin(), split.end());
            break;
        }
        std::size_t at = firstOperand(*o, words, 0);
        if (at >= words.size()) return {};  // nothing is launched
        program = find(words[at]);
        if (program.empty()) return {};
        words.erase(words.begin(), words.begin() + static_cast<long>(at) + 1);
    }
    if (baseName(program) == "flatpak") {
        std::string app = flatpakRunIdentity(words, entryFolder);
        if (!app.empty()) return app;
    }
    if (auto script = scriptOf(program, words, 0); script && script->starts_with('/'))
        program = normalPath(*script);
    return withoutSnapRevision(program);
}

}  // namespace plat
