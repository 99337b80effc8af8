// Which library carries the macro functions: "bCallig" in the product key is a number
// whatever type it was stored with, and a non-zero one tries "touchpdd.dll" first.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "plat/process.h"
#include "plat/registry.h"
#include "shared/macro_library.h"
#include "shared/settings.h"
#include "support/device_root.h"
#include "support/process.h"

namespace {

TEST(MacroLibrary, BCalligOfAnyTypeChoosesTheLibrary) {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    // A touchpdd.dll with the recording exports only: it is the one chosen when it lacks
    // playbackMacro.
    kwtest::makeFolders(root.path + "/Windows");
    std::filesystem::copy_file(kwtest::libPath("libkwrecordonly.so"),
                               root.path + "/Windows/touchpdd.dll");
    struct Case {
        const char* what;
        std::optional<plat::RegType> type;
        std::vector<std::uint8_t> bytes;
        bool touchpdd;
    };
    const Case cases[] = {
        {"missing", std::nullopt, {}, false},
        {"number 1", plat::RegType::dword, {1, 0, 0, 0}, true},
        {"number 0", plat::RegType::dword, {0, 0, 0, 0}, false},
        {"4-byte binary 1", plat::RegType::binary, {1, 0, 0, 0}, true},
        {"1-byte binary 1", plat::RegType::binary, {1}, true},
        {"text \"1\"", plat::RegType::sz, {'1', 0, 0, 0}, true},
        {"longer than 4 bytes: not taken", plat::RegType::binary, {1, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::RegKey key;
        ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::currentUser, kw::kProductKey, key));
        plat::regDeleteValue(key, u"bCallig");
        if (c.type) {
            ASSERT_TRUE(plat::regSetValue(key, u"bCallig", *c.type, c.bytes.data(),
                                          static_cast<std::uint32_t>(c.bytes.size())));
        }
        plat::regCloseKey(key);
        plat::Module library = kw::loadMacroLibrary();
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(plat::getProcAddress(library, "playbackMacro") == nullptr, c.touchpdd);
    }
    kwtest::removeDeviceRoot(root);
}

}  // namespace
