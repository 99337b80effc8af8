// The window-system-free decisions of the actions: volume step, switch candidates, full-screen
// geometry, keystroke texts and safe names.
#include "service/action_rules.h"

#include <algorithm>

#include "plat/keys.h"
#include "plat/messages.h"
#include "plat/text.h"

namespace kw {

namespace {

// Used as a mask in isSwitchCandidate: either bit is enough.
constexpr std::uint32_t kPopupOrChild = plat::WS_POPUP | plat::WS_CHILD;
// This and the marks below are single Latin-1 bytes, compared with the raw bytes of the text
// before any conversion to UTF-16.
constexpr char kSection = '\xA7';
constexpr char kCtrlMark = '^';
constexpr char kAltMark = '\xBB';
constexpr char kMenuMark = '\xAB';
constexpr char kEnterMark = '~';
constexpr std::uint32_t kMenuSleepMs = 100;
constexpr std::uint32_t kKeySleepMs = 20;

bool contains(std::u16string_view text, std::u16string_view part) {
    return text.find(part) != std::u16string_view::npos;
}

bool reachesScreenBottom(int bottom) { return bottom == 240 || bottom == 320; }

// Only a to z are folded: 'c' (0x63) becomes 0x43, while digits, punctuation and accented letters
// keep their byte value.
std::uint32_t letterKey(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    return c;
}

// When the conversion yields nothing, the byte itself serves as the code, so each character still
// gives a step.
std::uint32_t characterCode(unsigned char c) {
    char byte = static_cast<char>(c);
    std::u16string wide = plat::toUtf16(std::string_view(&byte, 1));
    return wide.empty() ? c : wide[0];
}

}  // namespace

std::uint32_t steppedVolume(std::uint32_t volume, bool up) {
    // The limit is tested before adding because the unsigned sum would wrap to a low volume: above
    // 0xDDDDDDDD the result is held at 0xFFFFFFFF.
    if (up) return volume <= 0xFFFFFFFFu - kVolumeStep ? volume + kVolumeStep : 0xFFFFFFFFu;
    return volume < kVolumeStep ? 0 : volume - kVolumeStep;
}

bool isSwitchCandidate(std::uint32_t style, std::uint32_t exStyle, std::u16string_view className,
                       std::u16string_view title, bool hasParent) {
    bool desktopPart = (exStyle & plat::WS_EX_TOOLWINDOW) != 0;
    bool plainWindow = (style & plat::WS_VISIBLE) != 0 && !title.empty() && !hasParent &&
                       !contains(className, u"ActiveSync") && !contains(className, u"worker");
    bool todayScreen = contains(className, u"DesktopExplorerWindow");
    bool dialog = !title.empty() && contains(className, u"Dialog") && (style & kPopupOrChild) != 0;
    // The tool-window test overrules both the plain and the dialog case but not the Today screen.
    // A dialog may have a parent, which a plain window may not.
    return ((plainWindow || dialog) && !desktopPart) || todayScreen;
}

std::optional<WindowMove> fullScreenMove(const plat::Rect& rect) {
    if (rect.top <= 0) return std::nullopt;
    int extra = reachesScreenBottom(rect.bottom) ? 0 : kBarHeight;
    // The last two arguments are sizes, yet edges are passed: with the window moved to 0,0 they
    // are equal. For a rect of 0,26,240,294 the extra 26 gives y 0 and height 320.
    return WindowMove{rect.left, rect.top - kBarHeight, rect.right, rect.bottom + extra};
}

std::optional<WindowMove> restoreMove(const plat::Rect& rect) {
    if (rect.top > 0) return std::nullopt;
    // Room is taken for both bars: 0,0,240,320 becomes y 26 and height 268, so the window ends at
    // 294, above the menu bar.
    return WindowMove{rect.left, rect.top + kBarHeight, rect.right, rect.bottom - 2 * kBarHeight};
}

std::optional<std::string_view> findKeystrokeText(std::span<const std::uint8_t> file,
                                                  std::string_view name) {
    std::string_view all(reinterpret_cast<const char*>(file.data()), file.size());
    std::string key(name);
    key += kSection;
    std::size_t at = all.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t start = at + key.size();
    std::size_t end = all.find("\r\n", start);
    if (end == std::string_view::npos) return std::nullopt;
    // The view points into the caller's file bytes, which must outlive it. A name followed at once
    // by CR LF gives an empty text, not none.
    return all.substr(start, end - start);
}

std::vector<KeystrokeStep> keystrokeSteps(std::string_view text) {
    std::vector<KeystrokeStep> steps;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == kEnterMark) {
            steps.push_back({KeystrokeStep::key, plat::VK_RETURN, 0, 0, kMenuSleepMs});
        } else if (c == kMenuMark) {
            steps.push_back({KeystrokeStep::menuCommand, 0, 0, 0, kMenuSleepMs});
        } else if (c == kCtrlMark || c == kAltMark) {
            // The text ends where its line's CR stands, so a mark at the end takes the CR.
            unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[++i]) : '\r';
            std::uint32_t modifier = c == kCtrlMark ? plat::VK_CONTROL : plat::VK_MENU;
            // The marked character was consumed above, so it is never read as a mark itself: "^~"
            // is Ctrl with '~', not Enter. "^c" gives code 0x43 with modifier 0x11.
            steps.push_back({KeystrokeStep::key, letterKey(next), modifier, kMenuSleepMs,
                             kKeySleepMs});
        } else {
            steps.push_back({KeystrokeStep::character,
                             characterCode(static_cast<unsigned char>(c)), 0, 0, kKeySleepMs});
        }
    }
    return steps;
}

}  // namespace kw
