// The icons of the Start menu's entries: a shortcut the Start Menu mirror wrote shows the Icon
// of the desktop entry it came from (the mirror's record names the entry); the user's own
// shortcuts show none.
#pragma once
#include <string>
#include <vector>

#include "picture.h"
#include "shell.h"

namespace kwshell {

// The desktop-file id's entry file in the application folders: "a-b.desktop" is also found
// as "a/b.desktop", as the mirror names entries in sub-folders; "" for none.
std::string entryFileOfId(const std::vector<std::string>& appFolders, const std::string& id);

// The Icon value of each item's desktop entry, "" where it has none or is not the mirror's.
std::vector<std::string> iconNamesOf(const std::vector<MenuItem>& items);

// Each item's icon at side × side pixels, empty where it has none or its file cannot be
// read; theme: the user's icon theme ("" for none).
std::vector<Picture> loadMenuIcons(const std::vector<MenuItem>& items, const std::string& theme, int side);

}  // namespace kwshell
