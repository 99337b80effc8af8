// How keyWarden reaches keyRouter: the service window's class and title and the messages it
// understands. Kept here as plain constants so that the settings program never links the
// service itself.
#pragma once
#include <cstdint>
#include <string_view>

namespace kw {

inline constexpr std::u16string_view kServiceClass = u"keyROUTERCls";
inline constexpr std::u16string_view kServiceTitle = u"keyWarden";
inline constexpr std::u16string_view kMainWindowClass = u"keyWARDENCls";

inline constexpr std::uint32_t MSG_REFRESH_SETTINGS = 1050;
inline constexpr std::uint32_t MSG_RELOAD_KEYS = 1051;
inline constexpr std::uint32_t MSG_LOGGING = 1052;
inline constexpr std::uint32_t MSG_RECORD_ARM = 1053;
inline constexpr std::uint32_t MSG_RECORD_DISARM = 1054;

// The help request a page posts to itself when its help symbol is tapped.
inline constexpr std::uint32_t WM_HELP_REQUEST = 0x53;

}  // namespace kw
