#include "shared/macro_library.h"

#include "plat/registry.h"
#include "shared/settings.h"

namespace kw {

plat::Module loadMacroLibrary() {
    // The key is only opened, never created, and a missing value counts as 0. The value is
    // a number whatever type it was stored with.
    std::uint32_t bCallig = 0;
    plat::RegKey key;
    if (plat::regOpenKey(plat::RegRoot::currentUser, kProductKey, key)) {
        readRegistryDword(key, u"bCallig", bCallig);
        plat::regCloseKey(key);
    }
    plat::Module library = nullptr;
    if (bCallig != 0) library = plat::loadLibrary(u"touchpdd.dll");
    if (library == nullptr) library = plat::loadLibrary(u"tapShim.dll");
    return library;
}

}  // namespace kw
