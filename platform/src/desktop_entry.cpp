// Desktop entries as a menu reads them (see desktop_entry.h).
#include "desktop_entry.h"

#include <cstdlib>
#include <unordered_set>

#include "plat/shortcut.h"
#include "spawn.h"

namespace plat {

namespace {

constexpr std::string_view kBlanks = " \t";

// Only blanks at the ends go; a string of nothing but blanks gives an empty view.
std::string_view trim(std::string_view s) {
    std::size_t a = s.find_first_not_of(kBlanks);
    if (a == std::string_view::npos) return {};
    std::size_t b = s.find_last_not_of(kBlanks);
    return s.substr(a, b - a + 1);
}

// The escapes of string values; other backslashes stay for the Exec quoting to read.
std::string unescape(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (v[i] != '\\' || i + 1 >= v.size()) {
            out += v[i];
            continue;
        }
        switch (v[i + 1]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // This continue belongs to the for loop and skips the extra step below, so the
            // backslash is kept and the next character is read on its own: \" stays \" for Exec.
            default: out += v[i]; continue;
        }
        ++i;
    }
    return out;
}

// A list value: items ended by ';' ("\;" is a ';' inside an item).
std::vector<std::string> splitList(std::string_view v) {
    std::vector<std::string> items;
    std::string item;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Handled before the plain ';' case, or the item would end here: "a\;b;c;" gives "a;b" and
        // "c".
        if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == ';') {
            item += ';';
            ++i;
        } else if (v[i] == ';') {
            // Unescaping waits until the item is complete, so that it cannot disturb the search
            // for separators.
            items.push_back(unescape(item));
            item.clear();
        } else {
            item += v[i];
        }
    }
    // A last item without its ';' still counts, while a closing ';' adds no empty item.
    if (!item.empty()) items.push_back(unescape(item));
    return items;
}

bool isKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The translations that apply to a locale, best first: lang_COUNTRY@MODIFIER, lang_COUNTRY,
// lang@MODIFIER, lang.
std::vector<std::string> localeKeys(std::string_view locale) {
    // "de_DE.UTF-8@euro" splits into de, DE and euro and gives de_DE@euro, de_DE, de@euro, de. The
    // modifier is taken off first because cutting at the dot would drop it along with the
    // encoding.
    std::string lang(locale), country, modifier;
    if (auto at = lang.find('@'); at != std::string::npos) {
        modifier = lang.substr(at + 1);
        lang.resize(at);
    }
    if (auto dot = lang.find('.'); dot != std::string::npos) lang.resize(dot);
    if (auto us = lang.find('_'); us != std::string::npos) {
        country = lang.substr(us + 1);
        lang.resize(us);
    }
    std::vector<std::string> keys;
    // "C.UTF-8" has become "C" by now, so it also asks for no translation.
    if (lang.empty() || lang == "C" || lang == "POSIX") return keys;
    if (!country.empty() && !modifier.empty()) keys.push_back(lang + "_" + country + "@" + modifier);
    if (!country.empty()) keys.push_back(lang + "_" + country);
    if (!modifier.empty()) keys.push_back(lang + "@" + modifier);
    keys.push_back(lang);
    return keys;
}

// Only the exact word counts; "True" or "1" reads as false.
bool isTrue(std::string_view v) { return v == "true"; }

bool isFieldCode(char c) { return std::string_view("fFuUickdDnNvm").find(c) != std::string_view::npos; }

// A word of Exec with its field codes removed; false when the word was only a field code.
bool withoutFieldCodes(const std::string& word, std::string& out) {
    // Lets the caller drop the word altogether, where an empty string would become an empty
    // argument.
    if (word.size() == 2 && word[0] == '%' && isFieldCode(word[1])) return false;
    out.clear();
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 1 < word.size()) {
            // Both characters are consumed, so "%%u" gives "%u" and the u is not taken for a field
            // code. A '%' before an unknown letter stays.
            if (word[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (isFieldCode(word[i + 1])) {
                ++i;
                continue;
            }
        }
        out += word[i];
    }
    return true;
}

}  // namespace

// Reads line by line and fills a local entry that reaches the result only at the end, so a failure
// returns an error and no half-read entry.
ParsedEntry parseDesktopEntry(std::string_view text, std::string_view locale) {
    ParsedEntry result;
    if (text.size() > kMaxEntryBytes) {
        result.error = "larger than 1 MiB";
        return result;
    }
    if (text.find('\0') != std::string_view::npos) {
        result.error = "a NUL byte";
        return result;
    }
    DesktopEntry entry;
    std::vector<std::string> nameKeys = localeKeys(locale);
    // With four locale keys the translations rank 0 to 3, the plain Name 4, this start value 5 and
    // a foreign translation 6. The foreign one can therefore never be chosen, and the order of
    // lines in the text does not matter.
    std::size_t nameRank = nameKeys.size() + 1;  // lower is better; none yet
    bool seenGroup = false, inMain = false, seenName = false;
    std::unordered_set<std::string_view> seenKeys;  // views into text
    std::size_t lineNo = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t nl = text.find('\n', pos);
        // A last line without a newline runs to the end of the text, and pos then stops the loop.
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            // A size below 3 means "[]", a group without a name.
            if (t.back() != ']' || t.size() < 3) {
                result.error = "malformed group header on line " + std::to_string(lineNo);
                return result;
            }
            std::string_view group = t.substr(1, t.size() - 2);
            if (!seenGroup && group != "Desktop Entry") {
                result.error = "the first group is not [Desktop Entry]";
                return result;
            }
            // Only the first group is read for values; a later one is skipped even if it is named
            // Desktop Entry again.
            inMain = !seenGroup;
            seenGroup = true;
            continue;
        }
        std::size_t eq = t.find('=');
        std::string_view key = eq == std::string_view::npos ? std::string_view() : trim(t.substr(0, eq));
        // The part before '[': "Name[de]" has the base "Name", and a key without a bracket is its
        // own base.
        std::string_view base = key.substr(0, key.find('['));
        bool keyOk = !base.empty();
        for (char c : base) keyOk = keyOk && isKeyChar(c);
        // The size test refuses empty brackets: "Name[]" has 6 characters, not more than 4 + 2.
        if (keyOk && base.size() < key.size()) keyOk = key.back() == ']' && key.size() > base.size() + 2;
        // Tested before other groups are skipped, so a malformed line anywhere rejects the whole
        // entry, as does a key ahead of the first group.
        if (!keyOk || !seenGroup) {
            result.error = "malformed line " + std::to_string(lineNo);
            return result;
        }
        if (!inMain) continue;
        // The whole key is compared, so Name and Name[de] are not repeats of each other.
        if (!seenKeys.insert(key).second) continue;  // the first of a repeated key holds
        std::string_view value = trim(t.substr(eq + 1));
        if (base == "Name") {
            // For "Name[de]", 8 characters long, this takes 2 from position 5: "de".
            std::string_view loc = key.size() > base.size() ? key.substr(5, key.size() - 6) : "";
            std::size_t rank = nameKeys.size();  // the untranslated Name
            if (!loc.empty()) {
                rank = nameKeys.size() + 2;  // a translation for another locale
                for (std::size_t i = 0; i < nameKeys.size(); ++i)
                    if (nameKeys[i] == loc) rank = i;
            } else {
                seenName = true;
            }
            // Strictly lower, so a name already taken gives way only to a better match.
            if (rank < nameRank) {
                nameRank = rank;
                entry.name = unescape(value);
            }
            continue;
        }
        if (key != base) continue;  // other translated keys are not needed
        // Values are unescaped only after trimming, so a blank written as \s at either end
        // survives. Keys not named here are ignored.
        if (key == "Type") entry.type = unescape(value);
        else if (key == "Exec") entry.exec = unescape(value);
        else if (key == "TryExec") entry.tryExec = unescape(value);
        else if (key == "Icon") entry.icon = unescape(value);
        else if (key == "NoDisplay") entry.noDisplay = isTrue(value);
        else if (key == "Hidden") entry.hidden = isTrue(value);
        else if (key == "Terminal") entry.terminal = isTrue(value);
        else if (key == "OnlyShowIn") entry.onlyShowIn = splitList(value);
        else if (key == "NotShowIn") entry.notShowIn = splitList(value);
    }
    if (!seenGroup) {
        result.error = "no [Desktop Entry] group";
        return result;
    }
    if (!seenName) entry.name.clear();  // a translation alone is no Name
    result.entry = std::move(entry);
    return result;
}

std::string messagesLocale() {
    // The first variable that is set and not empty wins; an empty one counts as unset.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return {};
}

bool menuShows(const DesktopEntry& entry, std::string_view currentDesktops, const FindProgram& find,
               std::string* reason) {
    // Writes the reason only on refusal, and only if the caller asked for one. The first test that
    // fails is the one reported.
    auto no = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    if (entry.type != "Application") return no("Type is not Application");
    if (entry.noDisplay) return no("NoDisplay");
    if (entry.hidden) return no("Hidden");
    std::vector<std::string> desktops;
    // "ubuntu:GNOME" gives two names; empty pieces are dropped.
    for (std::size_t a = 0; a <= currentDesktops.size();) {
        std::size_t b = currentDesktops.find(':', a);
        if (b == std::string_view::npos) b = currentDesktops.size();
        if (b > a) desktops.emplace_back(currentDesktops.substr(a, b - a));
        a = b + 1;
    }
    // Names are compared exactly, case included. With no current desktop nothing matches, so an
    // entry with OnlyShowIn is refused and NotShowIn has no effect.
    auto current = [&](const std::vector<std::string>& list) {
        for (const auto& d : desktops)
            for (const auto& item : list)
                if (d == item) return true;
        return false;
    };
    if (!entry.onlyShowIn.empty() && !current(entry.onlyShowIn)) return no("OnlyShowIn another desktop");
    if (current(entry.notShowIn)) return no("NotShowIn this desktop");
    // TryExec is only looked up to see that it exists; the program to run still comes from Exec.
    if (!entry.tryExec.empty() && find(entry.tryExec).empty()) return no("TryExec " + entry.tryExec + " not found");
    if (entry.name.empty()) return no("no Name");
    return true;
}

// Turns Exec into a program and its arguments; the result holds either a command or an error. find
// is the caller's, so it decides what counts as an existing program.
ParsedCommand execCommand(const DesktopEntry& entry, const FindProgram& find) {
    ParsedCommand result;
    if (entry.exec.empty()) {
        result.error = "no Exec";
        return result;
    }
    auto words = plat::splitQuotedWords(entry.exec);
    if (!words) {
        result.error = "an unclosed quote in Exec";
        return result;
    }
    Command command;
    bool first = true;
    for (const std::string& word : *words) {
        std::string kept;
        // Words are split before field codes go, so "viewer %u --new" leaves the program viewer
        // with the single argument --new.
        if (!withoutFieldCodes(word, kept)) continue;
        if (first) command.program = kept;
        else command.arguments.push_back(kept);
        // Reached only for a word that was kept, so a lone field code at the front does not take
        // the program's place.
        first = false;
    }
    if (command.program.empty()) {
        result.error = "Exec names no program";
        return result;
    }
    // A path with a slash must be absolute, as a relative one would depend on the working
    // directory. A bare name passes on to find.
    if (command.program[0] != '/' && command.program.find('/') != std::string::npos) {
        result.error = "Exec names a relative path: " + command.program;
        return result;
    }
    std::string found = find(command.program);
    if (found.empty()) {
        result.error = "program not found: " + command.program;
        return result;
    }
    command.program = found;
    if (entry.terminal) {
        std::string terminal = find("x-terminal-emulator");
        if (terminal.empty()) terminal = find("xterm");
        if (terminal.empty()) {
            result.error = "Terminal=true and no terminal found";
            return result;
        }
        // The found program goes in front of its own arguments before the terminal takes its
        // place: htop -d 5 becomes the terminal with -e, htop's path, -d, 5. In the other order
        // the terminal would be told to start itself.
        command.arguments.insert(command.arguments.begin(), {"-e", command.program});
        command.program = terminal;
    }
    result.command = std::move(command);
    return result;
}

std::string findProgram(const std::string& nameOrPath) {
    // A bare name is searched on PATH; a name with a slash never is.
    if (nameOrPath.find('/') == std::string::npos) return plat::detail::findOnPath(nameOrPath);
    // An absolute path is returned unchanged if it is an executable file; a relative one gives an
    // empty string.
    return nameOrPath[0] == '/' && plat::detail::isExecutableFile(nameOrPath) ? nameOrPath : std::string();
}

}  // namespace plat
