// Shortcut files (".lnk") and the quoting of a desktop program's arguments. The writer (the
// device host's Start Menu mirror) and the reader (shellExecute) share these, so that what is
// written is read back the same.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The text of a shortcut: "NN#target [arguments]", NN the length of what follows "#", the
// target in double quotes when it has blanks, 8-bit Windows Latin-1 like every file.
struct Shortcut {
    std::u16string target;
    std::u16string arguments;
};

// Shortcuts longer than this are not read.
constexpr std::size_t kMaxShortcutBytes = 4096;

std::optional<Shortcut> parseShortcut(std::string_view bytes);
// The bytes of a shortcut, CR LF at the end; nullopt when the shortcut could not be read back
// as given: a target with '"' or a line break, a character outside Latin-1, or a text longer
// than kMaxShortcutBytes.
std::optional<std::string> formatShortcut(std::u16string_view target, std::u16string_view arguments);

// The arguments of a desktop (host) program are words in the quoting of desktop entries'
// Exec: words separated by blanks; a word in double quotes may hold blanks, and inside the
// quotes a backslash escapes '"', '`', '$' and '\'. nullopt for an unclosed quote.
std::optional<std::vector<std::string>> splitQuotedWords(std::string_view text);
// The words joined so that splitQuotedWords gives them back; quotes only where needed.
std::string quoteWords(const std::vector<std::string>& words);

}  // namespace plat
