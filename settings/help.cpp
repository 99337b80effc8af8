// Opening help topics. The viewer gets the prefix and the topic as one command line; the page
// itself is the fallback where the device has no viewer.
#include "settings/help.h"

#include "plat/process.h"
#include "settings/app_state.h"
#include "shared/settings.h"

namespace kw {

std::u16string helpPrefixFor(int lang) {
    return lang == 1 ? u"file:keyWarden_de.htm#" : u"file:keyWarden.htm#";
}

bool openHelp(std::u16string_view topic) {
    std::u16string commandLine = appState.helpPrefix + std::u16string(topic);
    if (plat::createProcess(u"peghelp.exe", commandLine) != 0) return true;
    // "file:NAME#" names the page; it lies in the installation folder.
    std::u16string_view prefix = appState.helpPrefix;
    if (prefix.rfind(u"file:", 0) == 0) prefix.remove_prefix(5);
    std::u16string page(prefix.substr(0, prefix.find(u'#')));
    if (page.empty() || page.find_first_of(u"\\/") != std::u16string::npos) return false;
    return plat::shellExecute(installDir + u"\\" + page, u"");
}

}  // namespace kw
