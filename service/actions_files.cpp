// Actions that name a file: "MC" plays a macro of the data folder, "DC" opens a document with
// the shell, and any other text is the name of a Start Menu shortcut to start.
#include <string>

#include "plat/paths.h"
#include "plat/process.h"
#include "plat/text.h"
#include "service/action_families.h"
#include "service/action_rules.h"
#include "service/window_services.h"
#include "shared/log.h"
#include "shared/profile_select.h"
#include "shared/settings.h"

namespace kw {

namespace {

// Paths are held in 260 units: 259 characters and the terminator.
constexpr std::size_t kMaxPathChars = 259;

// A name from a profile that would reach outside its folder is refused, and the refusal is
// always logged so that the user can find out why the button did nothing.
bool acceptName(std::string_view name) {
    if (plat::isNameInFolder(name)) return true;
    writeLogf("* Name refused: %.*s", static_cast<int>(name.size()), name.data());
    return false;
}

}  // namespace

void playNamedMacro(std::string_view name) {
    if (!acceptName(name)) return;
    std::u16string path = dataFilePath(plat::toUtf16(name));
    if (path.size() > kMaxPathChars) return;
    playMacro(path);
}

void openDocumentOrShortcut(std::string_view text) {
    std::u16string target;
    if (text.starts_with("DC")) {
        target = plat::toUtf16(text.substr(2));
    } else {
        if (!acceptName(text)) return;
        findFile(plat::getSpecialFolderPath(plat::CSIDL_STARTMENU), plat::toUtf16(text) + u".lnk",
                 target);
    }
    // A longer path would not fit the target buffer; a cut one would name another file.
    if (target.empty() || target.size() > kMaxPathChars) return;
    plat::shellExecute(target, u"");
}

}  // namespace kw
