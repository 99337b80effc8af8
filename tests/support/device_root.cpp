#include "support/device_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plat/sync.h"

namespace kwtest {

DeviceRoot makeDeviceRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kwroot-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    DeviceRoot root{pattern};
    setenv("KW_DEVICE_ROOT", root.path.c_str(), 1);
    // The device host mirrors the desktop's applications: a test sees only those it writes.
    for (const auto& [var, folder] : {std::pair{"XDG_DATA_HOME", xdgDataHome(root)},
                                      std::pair{"XDG_DATA_DIRS", xdgDataDirs(root)}}) {
        std::filesystem::create_directories(folder);
        setenv(var, folder.c_str(), 1);
    }
    return root;
}

void removeDeviceRoot(DeviceRoot& root) {
    // What the test's programs left in the runtime folder (one killed never cleans) goes
    // first: the folder may lie inside the root.
    plat::cleanRuntimeFolders();
    if (!root.path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(root.path, ec);
        root.path.clear();
    }
}

std::string xdgDataHome(const DeviceRoot& root) { return root.path + "/.xdg/data"; }
std::string xdgDataDirs(const DeviceRoot& root) { return root.path + "/.xdg/system"; }

void useSystemDataFolders() {
    unsetenv("XDG_DATA_HOME");
    setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);
}

std::string hostFile(const DeviceRoot& root, const std::string& devicePath) {
    std::string out = root.path;
    for (char c : devicePath) out += (c == '\\') ? '/' : c;
    return out;
}

void writeHostFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The device host links the built programs into the device: a test's file replaces such
    // a link instead of writing through it into the build.
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) std::filesystem::remove(path, ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readHostFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void makeFolders(const std::string& path) { std::filesystem::create_directories(path); }

}  // namespace kwtest
