// libFuzzer target: a desktop entry file as the Start Menu mirror reads it, from the parser
// to the shortcut file. The first byte picks the locale. Whatever the entry holds, a planned
// shortcut has a safe file name within the file system's limit, and reads back as the
// program and the arguments of its Exec. Time per input is printed at the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop_entry.h"
#include "input_timing.h"
#include "mirror_plan.h"
#include "plat/shortcut.h"
#include "plat/text.h"

namespace {

// Programs are found where a bare name would be; nothing touches the disk.
std::string findFake(const std::string& name) {
    if (name.empty()) return {};
    if (name[0] == '/') return name;
    return name.find('/') == std::string::npos ? "/usr/bin/" + name : std::string();
}

void checkShortcut(const devhost::PlannedShortcut& p, const devhost::MirrorCandidate& c) {
    std::string fileName = plat::toUtf8(p.fileName);
    if (fileName.size() > devhost::kMaxFileNameBytes || fileName.size() < 5 ||
        p.fileName.find_first_of(u"\\/") != std::u16string::npos || fileName.find('\0') != std::string::npos)
        std::abort();
    auto back = plat::parseShortcut(p.bytes);
    if (!back || back->target != plat::fromUtf8(c.program)) std::abort();
    auto words = plat::splitQuotedWords(plat::toUtf8(back->arguments));
    if (!words || *words != c.arguments) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzztiming::Timed timer(size);
    if (size == 0) return 0;
    static const char* const kLocales[] = {"", "C", "de_DE.UTF-8", "sr_RS@latin", "ja_JP.UTF-8@x"};
    std::string_view locale = kLocales[data[0] % 5];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    plat::ParsedEntry parsed = plat::parseDesktopEntry(text, locale);
    if (parsed.entry.has_value() == !parsed.error.empty()) std::abort();
    if (!parsed.entry) return 0;
    const plat::DesktopEntry& entry = *parsed.entry;
    std::string reason;
    bool shows = plat::menuShows(entry, "KWFUZZ:GNOME", findFake, &reason);
    if (!shows && reason.empty()) std::abort();
    plat::ParsedCommand command = plat::execCommand(entry, findFake);
    if (!command.command) return 0;
    devhost::MirrorCandidate c{"fuzz.desktop", entry.name, command.command->program, command.command->arguments};
    // Twice the same Name: the second is numbered, its name cut to make room.
    devhost::MirrorCandidate twin = c;
    twin.id = "twin.desktop";
    devhost::MirrorPlan plan = devhost::planMirror({c, twin}, {}, {});
    if (plan.shortcuts.size() + plan.skipped.size() != 2) std::abort();
    if (plan.shortcuts.size() == 2 && plat::toLower(plan.shortcuts[0].fileName) == plat::toLower(plan.shortcuts[1].fileName))
        std::abort();
    for (const devhost::PlannedShortcut& p : plan.shortcuts) checkShortcut(p, c);
    return 0;
}
