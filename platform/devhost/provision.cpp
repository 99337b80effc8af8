// The device root's default layout, made on every start of the device host: whatever is
// missing is created, nothing that exists is ever replaced (a user's own file or link of the
// same name wins, whatever its letter case).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <string>

#include "host.h"
#include "plat/files.h"
#include "plat/paths.h"
#include "plat/process.h"
#include "plat/registry.h"

namespace devhost {

namespace {

std::u16string widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void makeFolder(const Host& host, const std::string& devicePath) {
    std::u16string path = widen(devicePath);
    if (plat::folderExists(path)) return;
    if (plat::createFolder(path))
        logLine(host, "created " + devicePath);
    else
        logLine(host, "cannot create " + devicePath);
}

// A link in the device to a built program or library, when that exists and the name is free.
void makeLink(const Host& host, const std::string& devicePath, const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return;
    auto where = plat::hostPath(widen(devicePath));
    if (!where) return;
    if (::lstat(where->c_str(), &st) == 0) return;
    if (::symlink(target.c_str(), where->c_str()) == 0)
        logLine(host, "linked " + devicePath + " -> " + target);
    else
        logLine(host, "cannot link " + devicePath + ": errno " + std::to_string(errno));
}

void defaultTouchDriver(const Host& host) {
    plat::RegKey key;
    if (!plat::regCreateKey(plat::RegRoot::localMachine, u"HARDWARE\\DEVICEMAP\\TOUCH", key)) {
        logLine(host, "cannot open HKLM\\HARDWARE\\DEVICEMAP\\TOUCH");
        return;
    }
    plat::RegType type = plat::RegType::none;
    std::uint32_t size = 0;
    if (!plat::regQueryValue(key, u"DriverName", &type, nullptr, &size) && size == 0) {
        plat::regSetString(key, u"DriverName", u"tapShim.dll");
        logLine(host, "set HKLM\\HARDWARE\\DEVICEMAP\\TOUCH DriverName = tapShim.dll");
    }
    plat::regCloseKey(key);
}

// The first of the candidate host files that exists ("" when none): a build tree keeps its
// libraries in ../lib and the help pages beside the programs; an installation keeps the
// libraries beside the programs in PREFIX/lib/keywarden and the help pages in
// PREFIX/share/keywarden.
std::string firstExisting(std::initializer_list<std::string> candidates) {
    struct stat st {};
    for (const std::string& file : candidates)
        if (::stat(file.c_str(), &st) == 0) return file;
    return {};
}

}  // namespace

void provisionDeviceRoot(const Host& host) {
    std::string root = plat::deviceRoot();
    // The root holds the user's files and registry: private to the user when we make it.
    for (std::size_t i = 1; i <= root.size(); ++i)
        if (i == root.size() || root[i] == '/') ::mkdir(root.substr(0, i).c_str(), 0700);

    std::string bin = folderOf(plat::programPath());
    std::string parent = folderOf(bin);
    auto library = [&](const std::string& name) {
        return firstExisting({bin + "/" + name, parent + "/lib/" + name});
    };

    makeFolder(host, "\\Program Files");
    makeFolder(host, "\\Program Files\\keyWARDEN");
    for (const char* name : {"keyRouter", "keyWarden", "rotate", "macroplay"})
        makeLink(host, std::string("\\Program Files\\keyWARDEN\\") + name + ".exe",
                 bin + "/" + name);
    // The settings program's help pages: beside the programs in a build tree, in
    // share/keywarden when installed.
    for (const char* page : {"keyWarden.htm", "keyWarden_de.htm"})
        makeLink(host, std::string("\\Program Files\\keyWARDEN\\") + page,
                 firstExisting({bin + "/" + page,
                                folderOf(parent) + "/share/keywarden/" + page}));
    makeFolder(host, "\\My Documents");
    makeFolder(host, "\\My Documents\\keyWarden");
    makeFolder(host, "\\Windows");
    makeFolder(host, "\\Windows\\Start Menu");
    makeLink(host, "\\Windows\\tapShim.dll", library("tapShim.so"));
    makeLink(host, "\\Windows\\simtouch.dll", library("libsimtouch.so"));
    makeLink(host, "\\Windows\\evdevtouch.dll", library("libevdevtouch.so"));
    defaultTouchDriver(host);
}

}  // namespace devhost
