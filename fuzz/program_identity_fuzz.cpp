// libFuzzer target: what a hostile process shows of itself in /proc (its executable, working
// folder, command line, environment and /.flatpak-info) and what a desktop entry's Exec may
// say, through the rules that name a window's program. A known executable always gives a
// program, and every program named is an absolute path; a normal path is its own normal form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "program_identity.h"

namespace {

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find(at, from)) != std::string::npos; from = end + 1)
        out.push_back(text.substr(from, end - from));
    out.push_back(text.substr(from));
    return out;
}

void checkPath(const std::string& path) {
    if (path.empty()) return;
    if (path[0] != '/' || plat::normalPath(path) != path) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Fields separated by 0x01: exe, cwd, APPIMAGE, APPDIR, .flatpak-info (0x02 for none),
    // then the command line's words separated by NUL.
    std::vector<std::string> fields = split(std::string(reinterpret_cast<const char*>(data), size), '\x01');
    fields.resize(6);
    plat::ProcessFacts facts;
    facts.exe = fields[0].empty() ? "" : "/" + fields[0];
    facts.cwd = fields[1];
    facts.appImage = fields[2];
    facts.appDir = fields[3];
    if (fields[4] != "\x02") facts.flatpakInfo = fields[4];
    facts.arguments = split(fields[5], '\0');
    std::string identity = plat::programIdentity(facts);
    if (!facts.exe.empty() && (identity.empty() || identity[0] != '/')) std::abort();

    auto find = [](const std::string& name) -> std::string {
        if (name.empty()) return {};
        return name[0] == '/' ? name : name.find('/') == std::string::npos ? "/bin/" + name : "";
    };
    if (!facts.arguments.empty()) {
        plat::Command command{find(facts.arguments[0]), {facts.arguments.begin() + 1, facts.arguments.end()}};
        if (!command.program.empty()) {
            std::string launched = plat::launchedProgram(command, facts.cwd, find);
            if (!launched.empty() && launched[0] != '/') std::abort();
        }
    }
    std::string normal = plat::normalPath(fields[1]);
    checkPath(normal);
    return 0;
}
