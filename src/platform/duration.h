#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace platform {

// Reads a duration in the usual unit notation: an optional sign, then one or
// more number+unit pairs ("300ms", "1.5h", "2h45m"); units ns, us, µs, μs, ms,
// s, m, h; the lone text "0" is zero. Nothing when the text does not parse or
// does not fit in signed 64-bit nanoseconds.
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text);

}  // namespace platform
