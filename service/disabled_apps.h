// kwDisabledApps.txt: the list of window titles whose applications keep all their buttons.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kw {

inline constexpr std::size_t kMaxDisabledList = 999;

// The list line of a file: from the first CR LF "," (so never the first line) to the next
// CR LF found from three characters after that CR, opening CR LF included, at most 999
// characters, widened from Windows Latin-1. None without such a line.
std::optional<std::u16string> parseDisabledList(std::span<const std::uint8_t> file);

// Whether ",title," occurs in the list (case-sensitive); never for an empty title.
bool isDisabledTitle(const std::optional<std::u16string>& list, std::u16string_view title);

// Reads "dataDir\keyWarden\kwDisabledApps.txt" through a read-only mapping.
std::optional<std::u16string> loadDisabledApps();

}  // namespace kw
