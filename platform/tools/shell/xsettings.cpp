// The settings blob: a byte-order byte (0 least significant first, 1 most), three unused
// bytes, a serial and the number of settings (CARD32 each), then the settings, each: type
// (0 integer, 1 string, 2 colour), an unused byte, the name's length (CARD16), the name padded
// to four bytes, its last-change serial (CARD32) and the value: INT32; a CARD32 length and the
// text padded to four bytes; or four CARD16 (red, blue, green, alpha).
#include "xsettings.h"

#include <X11/Xatom.h>

#include <string>

namespace kwshell {
namespace {

// Reads the blob front to back; any read past the end sets failed and yields zeros.
struct Reader {
    std::string_view bytes;
    bool bigEndian = false;
    std::size_t at = 0;
    bool failed = false;

    bool take(std::size_t n) {
        if (failed || n > bytes.size() - at) {
            failed = true;
            return false;
        }
        at += n;
        return true;
    }
    std::uint32_t number(std::size_t size) {
        std::size_t from = at;
        if (!take(size)) return 0;
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < size; ++i) {
            auto byte = static_cast<unsigned char>(bytes[from + (bigEndian ? i : size - 1 - i)]);
            v = v << 8 | byte;
        }
        return v;
    }
    // length bytes of text, then the padding to a multiple of four.
    std::string text(std::size_t length) {
        std::size_t from = at;
        if (length > bytes.size()) failed = true;
        if (failed || !take(length + (4 - length % 4) % 4)) return {};
        return std::string(bytes.substr(from, length));
    }
};

enum SettingType : unsigned { kInteger = 0, kString = 1, kColor = 2 };

}  // namespace

std::optional<XSettings> parseXSettings(std::string_view bytes) {
    if (bytes.size() > kMaxXSettingsBytes) return std::nullopt;
    Reader r{bytes};
    std::uint32_t order = r.number(1);
    if (r.failed || order > 1) return std::nullopt;
    r.bigEndian = order == 1;
    r.take(3);
    r.number(4);  // the serial
    std::uint32_t count = r.number(4);
    XSettings out;
    // Each setting takes at least 12 bytes, so a count beyond what is left fails at its end.
    for (std::uint32_t i = 0; i < count && !r.failed; ++i) {
        std::uint32_t type = r.number(1);
        r.take(1);
        std::string name = r.text(r.number(2));
        r.number(4);  // the last-change serial
        if (type == kInteger) {
            auto value = static_cast<std::int32_t>(r.number(4));
            if (!r.failed) out.integers[name] = value;
        } else if (type == kString) {
            std::string value = r.text(r.number(4));
            if (!r.failed) out.strings[name] = value;
        } else if (type == kColor) {
            r.take(8);
        } else {
            return std::nullopt;  // an unknown type's length is unknown: nothing after it can be read
        }
    }
    if (r.failed) return std::nullopt;
    return out;
}

namespace {

int ignoreError(::Display*, XErrorEvent*) { return 0; }

}  // namespace

XSettings readXSettings(::Display* dpy, int screen) {
    std::string selection = "_XSETTINGS_S" + std::to_string(screen);
    ::Window owner = XGetSelectionOwner(dpy, XInternAtom(dpy, selection.c_str(), False));
    if (owner == None) return {};
    Atom property = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
    // The owner may go away at any moment: its BadWindow must not end the program.
    XSync(dpy, False);
    auto previous = XSetErrorHandler(ignoreError);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(dpy, owner, property, 0, kMaxXSettingsBytes / 4, False,
                                    property, &type, &format, &count, &after, &data);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    std::optional<XSettings> parsed;
    if (status == Success && data && type == property && format == 8 && after == 0)
        parsed = parseXSettings(std::string_view(reinterpret_cast<const char*>(data), count));
    if (data) XFree(data);
    return parsed ? *parsed : XSettings{};
}

}  // namespace kwshell
