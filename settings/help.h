// The help links: the help prefix by language and the opening of a help topic.
#pragma once
#include <string>
#include <string_view>

namespace kw {

inline constexpr std::u16string_view kTopicButtons = u"options-button";
inline constexpr std::u16string_view kTopicSettings = u"options-set";
inline constexpr std::u16string_view kTopicAbout = u"options-about";

// "file:keyWarden_de.htm#" for German (1), else "file:keyWarden.htm#".
std::u16string helpPrefixFor(int lang);

// Starts the help viewer "peghelp.exe" with helpPrefix followed by the topic. Where there is
// no help viewer, the help page of the prefix's language is opened from the installation
// folder instead. Nothing is reported when neither works; false then.
bool openHelp(std::u16string_view topic);

}  // namespace kw
