// The Start Menu mirror's plan and manifest (see mirror_plan.h).
#include "mirror_plan.h"

#include <map>
#include <set>

#include "hash.h"
#include "plat/shortcut.h"
#include "plat/text.h"

namespace devhost {

namespace {

// The bytes a character takes in UTF-8 (a lone surrogate becomes U+FFFD, three bytes).
std::size_t utf8Bytes(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The longest start of name within both limits that ends at a character's end, blanks at its
// end removed.
std::u16string cutName(const std::u16string& name, std::size_t maxUnits, std::size_t maxBytes) {
    std::size_t units = 0, bytes = 0;
    while (units < name.size()) {
        bool pair = isHighSurrogate(name[units]) && units + 1 < name.size() && isLowSurrogate(name[units + 1]);
        std::size_t width = pair ? 2 : 1;
        std::size_t size = pair ? 4 : utf8Bytes(name[units]);
        if (units + width > maxUnits || bytes + size > maxBytes) break;
        units += width;
        bytes += size;
    }
    std::u16string out = name.substr(0, units);
    if (units < name.size())
        while (!out.empty() && out.back() == u' ') out.pop_back();
    return out;
}

// "<base>.lnk", or "<base> (n).lnk" for n > 1, the base cut so that the whole stays within the
// file system's name limit.
std::u16string numbered(const std::u16string& base, int n) {
    std::u16string suffix = n == 1 ? u".lnk" : u" (" + plat::fromUtf8(std::to_string(n)) + u").lnk";
    return cutName(base, kMaxShortcutName, kMaxFileNameBytes - suffix.size()) + suffix;  // ASCII
}

// Whether fileName is the name numbered() gives base, for any n.
bool fileNameFits(const std::u16string& fileName, const std::u16string& base) {
    std::u16string lower = plat::toLower(fileName);
    if (lower == plat::toLower(numbered(base, 1))) return true;
    // " (n).lnk": the digits before ").lnk"
    if (lower.size() < 9 || lower.compare(lower.size() - 5, 5, u").lnk") != 0) return false;
    std::size_t open = lower.rfind(u" (");
    if (open == std::u16string::npos) return false;
    std::u16string digits = lower.substr(open + 2, lower.size() - 5 - open - 2);
    if (digits.empty() || digits.size() > 9 || digits[0] == u'0') return false;
    int n = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return false;
        n = n * 10 + (c - u'0');
    }
    return n > 1 && lower == plat::toLower(numbered(base, n));
}

}  // namespace

std::u16string shortcutBaseName(std::string_view name) {
    std::u16string out;
    for (char16_t c : plat::fromUtf8(name))
        out += (c == u'\\' || c == u'/' || c < 0x20 || c == 0x7F) ? u'_' : c;
    std::size_t a = out.find_first_not_of(u' ');
    if (a == std::u16string::npos) return {};
    out = out.substr(a, out.find_last_not_of(u' ') - a + 1);
    out = cutName(out, kMaxShortcutName, kMaxFileNameBytes - 4);  // room for ".lnk"
    // "." and ".." name folders, not files.
    if (out.find_first_not_of(u'.') == std::u16string::npos) out.assign(out.size(), u'_');
    return out;
}

MirrorPlan planMirror(const std::vector<MirrorCandidate>& candidates,
                      const std::vector<MirrorRecord>& previous,
                      const std::vector<std::u16string>& taken) {
    MirrorPlan plan;
    std::set<std::u16string> used;
    for (const auto& name : taken) used.insert(plat::toLower(name));

    struct Pending {
        const MirrorCandidate* candidate;
        std::u16string base;
        std::string bytes;
        std::u16string fileName;
    };
    std::vector<Pending> pending;
    for (const MirrorCandidate& c : candidates) {
        std::u16string base = shortcutBaseName(c.name);
        if (base.empty()) {
            plan.skipped.push_back({c.id, "no usable Name"});
            continue;
        }
        std::string arguments = plat::quoteWords(c.arguments);
        if (c.program.size() + arguments.size() + 16 > plat::kMaxShortcutBytes) {
            plan.skipped.push_back({c.id, "Exec too long for a shortcut"});
            continue;
        }
        auto bytes = plat::formatShortcut(plat::fromUtf8(c.program), plat::fromUtf8(arguments));
        if (!bytes) {
            plan.skipped.push_back({c.id, "Exec has a line break, a '\"' in the program or a character outside Latin-1"});
            continue;
        }
        pending.push_back({&c, base, *bytes, {}});
    }
    // First every entry that keeps its name, so that a new entry of the same Name never takes
    // the name an existing one (and the profiles and actions naming it) had.
    std::map<std::string_view, const MirrorRecord*> byId;
    for (const MirrorRecord& r : previous) byId.emplace(r.id, &r);
    for (Pending& p : pending) {
        auto it = byId.find(p.candidate->id);
        if (it == byId.end() || !fileNameFits(it->second->fileName, p.base)) continue;
        if (used.insert(plat::toLower(it->second->fileName)).second) p.fileName = it->second->fileName;
    }
    // The next number to try for each base: every smaller one is taken, and taken names stay
    // taken, so many entries of one Name are numbered in linear time.
    std::map<std::u16string, int> next;
    for (Pending& p : pending) {
        int& n = next.try_emplace(p.base, 1).first->second;
        for (; p.fileName.empty(); ++n) {
            std::u16string name = numbered(p.base, n);
            if (used.insert(plat::toLower(name)).second) p.fileName = name;
        }
        plan.shortcuts.push_back({p.fileName, p.candidate->id, p.bytes});
    }
    return plan;
}

std::uint64_t contentHash(std::string_view bytes) { return plat::detail::stableHash(bytes); }

std::string formatManifest(const std::vector<MirrorRecord>& records) {
    std::string text = "# Start Menu mirror: the shortcuts it wrote (hashes, desktop-file id, file name)\n";
    for (const MirrorRecord& r : records) {
        for (std::size_t i = 0; i < r.hashes.size(); ++i) {
            if (i) text += ',';
            text += plat::detail::hex16(r.hashes[i]);
        }
        text += '\t' + r.id + '\t' + plat::toUtf8(r.fileName) + '\n';
    }
    return text;
}

std::vector<MirrorRecord> parseManifest(std::string_view text) {
    std::vector<MirrorRecord> records;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        std::size_t t1 = line.find('\t');
        std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
        if (line.empty() || line[0] == '#' || t2 == std::string_view::npos) continue;
        MirrorRecord r;
        r.id = std::string(line.substr(t1 + 1, t2 - t1 - 1));
        r.fileName = plat::fromUtf8(line.substr(t2 + 1));
        bool ok = !r.id.empty() && !r.fileName.empty() &&
                  r.fileName.find_first_of(u"\\/") == std::u16string::npos;
        std::string_view hashes = line.substr(0, t1);
        for (std::size_t a = 0; ok && a <= hashes.size();) {
            std::size_t b = hashes.find(',', a);
            if (b == std::string_view::npos) b = hashes.size();
            std::string_view h = hashes.substr(a, b - a);
            std::uint64_t v = 0;
            ok = h.size() == 16;
            for (char c : h) {
                int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                ok = ok && d >= 0;
                v = v << 4 | static_cast<std::uint64_t>(d < 0 ? 0 : d);
            }
            r.hashes.push_back(v);
            a = b + 1;
        }
        if (ok && r.fileName != u"." && r.fileName != u"..") records.push_back(std::move(r));
    }
    return records;
}

}  // namespace devhost
