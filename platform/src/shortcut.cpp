// Shortcut files and the quoting of a desktop program's arguments (see plat/shortcut.h).
#include "plat/shortcut.h"

#include "plat/text.h"

namespace plat {

std::optional<Shortcut> parseShortcut(std::string_view bytes) {
    // NN is the length the handheld wrote; it is not trusted.
    std::u16string text = toUtf16(bytes);
    std::size_t hash = text.find(u'#');
    if (hash == std::u16string::npos) return std::nullopt;
    text = text.substr(hash + 1);
    std::size_t end = text.find_first_of(u"\r\n");
    if (end != std::u16string::npos) text.resize(end);
    std::size_t start = text.find_first_not_of(u' ');
    if (start == std::u16string::npos) return std::nullopt;
    text = text.substr(start);
    Shortcut s;
    std::size_t split;
    if (text[0] == u'"') {
        std::size_t close = text.find(u'"', 1);
        if (close == std::u16string::npos) return std::nullopt;
        s.target = text.substr(1, close - 1);
        split = close + 1;
    } else {
        split = text.find(u' ');
        s.target = text.substr(0, split);
    }
    if (split < text.size()) {
        std::size_t args = text.find_first_not_of(u' ', split);
        if (args != std::u16string::npos) s.arguments = text.substr(args);
    }
    while (!s.arguments.empty() && s.arguments.back() == u' ') s.arguments.pop_back();
    if (s.target.empty()) return std::nullopt;
    return s;
}

std::optional<std::string> formatShortcut(std::u16string_view target, std::u16string_view arguments) {
    if (target.empty() || target.find_first_of(u"\"\r\n") != std::u16string_view::npos ||
        arguments.find_first_of(u"\r\n") != std::u16string_view::npos)
        return std::nullopt;
    // The reader ends the target at its first blank unless it is quoted, and drops blanks
    // at the ends of the arguments.
    std::u16string text = target.find(u' ') == std::u16string_view::npos
                              ? std::u16string(target)
                              : u"\"" + std::u16string(target) + u"\"";
    if (!arguments.empty()) {
        if (arguments.front() == u' ' || arguments.back() == u' ') return std::nullopt;
        text += u' ';
        text += arguments;
    }
    std::string ansi = toAnsi(text);
    if (toUtf16(ansi) != text) return std::nullopt;  // a character Latin-1 lacks
    std::string bytes = std::to_string(text.size()) + "#" + ansi + "\r\n";
    if (bytes.size() > kMaxShortcutBytes) return std::nullopt;
    return bytes;
}

std::optional<std::vector<std::string>> splitQuotedWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c != '"') {
            word += c;  // a backslash outside quotes is taken as it stands
            continue;
        }
        for (++i;; ++i) {
            if (i >= text.size()) return std::nullopt;
            if (text[i] == '"') break;
            if (text[i] == '\\' && i + 1 < text.size() &&
                std::string_view("\"`$\\").find(text[i + 1]) != std::string_view::npos)
                ++i;
            word += text[i];
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::string quoteWords(const std::vector<std::string>& words) {
    // The characters desktop entries reserve: a word with any of them is quoted.
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string text;
    for (const std::string& w : words) {
        if (!text.empty()) text += ' ';
        if (!w.empty() && w.find_first_of(reserved) == std::string::npos) {
            text += w;
            continue;
        }
        text += '"';
        for (char c : w) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text;
}

}  // namespace plat
