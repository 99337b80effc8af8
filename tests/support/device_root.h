// A temporary device root for one test: KW_DEVICE_ROOT points at it, removed at the end
// together with what the test's programs left unused in its runtime folders.
#pragma once
#include <string>

namespace kwtest {

struct DeviceRoot {
    std::string path;
};

// Creates the folder (no default layout) and sets KW_DEVICE_ROOT; sets XDG_DATA_HOME and
// XDG_DATA_DIRS to empty folders inside it, so that a device host mirrors into the Start Menu
// only the desktop entries the test writes (in <folder>/applications).
DeviceRoot makeDeviceRoot();
std::string xdgDataHome(const DeviceRoot& root);
std::string xdgDataDirs(const DeviceRoot& root);
// Outside programs a test starts (a window manager, the accessibility buses) find their themes,
// services and schemas in the machine's data folders, not in the device root's.
void useSystemDataFolders();
void removeDeviceRoot(DeviceRoot& root);

// Host path of a device path below the root ("\My Documents\x" -> ROOT/My Documents/x).
std::string hostFile(const DeviceRoot& root, const std::string& devicePath);
// Writes the file; a link standing at path is replaced, its target left as it is.
void writeHostFile(const std::string& path, const std::string& bytes);
std::string readHostFile(const std::string& path);
void makeFolders(const std::string& path);

}  // namespace kwtest
