// The sample line format that simtouch reads and touchfeed writes: "FLAGS X Y [PAUSE_MS]".
// Numbers are decimal or 0x hex; X and Y may carry a minus sign. A '#' starts a comment;
// blank and comment-only lines carry no sample. Pure text handling, no I/O.
#pragma once
#include <cstdint>
#include <string_view>

namespace simtouch {

struct Sample {
    std::uint32_t flags = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t pauseMs = 0;  // waited before the sample is delivered
};

enum class LineKind { empty, sample, malformed };

struct ParsedLine {
    LineKind kind = LineKind::empty;
    Sample sample;
};

// Name of simtouch's socket in the runtime folder (plat::runtimeDir()).
constexpr const char* kSocketName = "simtouch.sock";

// Longest line accepted; longer lines are malformed (and a reader need not keep them).
constexpr std::size_t kMaxLineLength = 256;

// One line without its "\n" (a trailing "\r" is allowed).
ParsedLine parseSampleLine(std::string_view line);

}  // namespace simtouch
