// XDG desktop entries, read as a desktop menu reads them: the keys of the [Desktop Entry]
// group, the Name in the user's locale, whether a menu shows the entry, and the program and
// arguments of its Exec line. Pure functions: the environment and the program lookup come in
// as arguments.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct DesktopEntry {
    std::string type;
    std::string name;  // in the locale asked for, else the untranslated Name
    std::string exec;
    std::string tryExec;
    std::string icon;  // Icon: a theme's icon name or an absolute path
    bool noDisplay = false;
    bool hidden = false;
    bool terminal = false;
    std::vector<std::string> onlyShowIn;
    std::vector<std::string> notShowIn;
};

// The largest desktop entry file read: real ones stay below a tenth of it, and a bound keeps
// a stranger's file from costing the reader more than a moment.
constexpr std::size_t kMaxEntryBytes = 1 << 20;

// Parses a desktop entry file, in time linear in its size. locale is the LC_MESSAGES form
// (lang_COUNTRY.ENCODING@MODIFIER, or empty). Fails with a reason for a malformed line, a file
// without [Desktop Entry] first, a NUL byte, or more than kMaxEntryBytes.
struct ParsedEntry {
    std::optional<DesktopEntry> entry;
    std::string error;
};
ParsedEntry parseDesktopEntry(std::string_view text, std::string_view locale);

// The locale whose translations apply: LC_ALL, else LC_MESSAGES, else LANG.
std::string messagesLocale();

// A program name or path to its absolute host path ("" when it is not found).
using FindProgram = std::function<std::string(const std::string&)>;

// Whether a desktop menu shows the entry: Type=Application, neither NoDisplay nor Hidden,
// OnlyShowIn/NotShowIn against the desktops of XDG_CURRENT_DESKTOP (a ':' list), TryExec
// found. reason tells why not.
bool menuShows(const DesktopEntry& entry, std::string_view currentDesktops,
               const FindProgram& find, std::string* reason = nullptr);

// Exec turned into the program's absolute path and its arguments: quoting undone, field
// codes removed, "%%" made "%"; with Terminal=true the program runs in the desktop's terminal
// (x-terminal-emulator, else xterm) as "-e program arguments". Fails for a missing Exec, an
// unclosed quote, a relative path with folders, a program or terminal that is not found.
struct Command {
    std::string program;
    std::vector<std::string> arguments;
};
struct ParsedCommand {
    std::optional<Command> command;
    std::string error;
};
ParsedCommand execCommand(const DesktopEntry& entry, const FindProgram& find);

// The absolute path of an executable file: an absolute path as given, a bare name along PATH;
// "" for none and for a relative path with folders.
std::string findProgram(const std::string& nameOrPath);

}  // namespace plat
