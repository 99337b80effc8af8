// A temporary device root for one test: KW_DEVICE_ROOT points at it, removed at the end.
#pragma once
#include <string>

namespace kwtest {

struct DeviceRoot {
    std::string path;
};

// Creates the folder (empty: no default layout) and sets KW_DEVICE_ROOT.
DeviceRoot makeDeviceRoot();
void removeDeviceRoot(DeviceRoot& root);

// Host path of a device path below the root ("\My Documents\x" -> ROOT/My Documents/x).
std::string hostFile(const DeviceRoot& root, const std::string& devicePath);
void writeHostFile(const std::string& path, const std::string& bytes);
std::string readHostFile(const std::string& path);
void makeFolders(const std::string& path);

}  // namespace kwtest
