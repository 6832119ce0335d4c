#include "platform/duration.h"

#include <cstdint>
#include <limits>

#include "platform/text.h"

namespace platform {

namespace {

constexpr std::uint64_t kMaxMagnitude = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;

// The unit at the start of `s` and its size in nanoseconds; 0 when none.
std::uint64_t unitAt(std::string_view s, std::size_t& length) {
  static const struct {
    std::string_view name;
    std::uint64_t nanos;
  } units[] = {{"ns", 1},          {"us", 1000},        {"\xC2\xB5s", 1000}, {"\xCE\xBCs", 1000},
               {"ms", 1000000},    {"s", 1000000000},   {"m", 60000000000},  {"h", 3600000000000}};
  std::uint64_t found = 0;
  length = 0;
  // The longest unit name that matches wins, so "ms" is not read as "m".
  for (const auto& unit : units) {
    if (s.substr(0, unit.name.size()) == unit.name && unit.name.size() > length) {
      length = unit.name.size();
      found = unit.nanos;
    }
  }
  return found;
}

}  // namespace

std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text == "0") return std::chrono::nanoseconds(0);
  if (text.empty()) return std::nullopt;
  std::uint64_t total = 0;
  while (!text.empty()) {
    std::uint64_t whole = 0;
    std::size_t i = 0;
    bool digits = false;
    for (; i < text.size() && isAsciiDigit(text[i]); ++i, digits = true) {
      if (whole > (kMaxMagnitude - 9) / 10) return std::nullopt;
      whole = whole * 10 + std::uint64_t(text[i] - '0');
    }
    // The fraction is kept as digits over a power of ten, exact to 18 places.
    std::uint64_t fraction = 0, scale = 1;
    if (i < text.size() && text[i] == '.') {
      for (++i; i < text.size() && isAsciiDigit(text[i]); ++i, digits = true) {
        if (scale < 1000000000000000000ull) {
          fraction = fraction * 10 + std::uint64_t(text[i] - '0');
          scale *= 10;
        }
      }
    }
    if (!digits) return std::nullopt;
    std::size_t unitLength = 0;
    std::uint64_t unit = unitAt(text.substr(i), unitLength);
    if (unit == 0) return std::nullopt;
    text.remove_prefix(i + unitLength);
    if (whole > kMaxMagnitude / unit) return std::nullopt;
    std::uint64_t value = whole * unit;
    // unit <= 3.6e12 and fraction < scale <= 1e18: split to avoid overflow.
    long double part = static_cast<long double>(fraction) * static_cast<long double>(unit) /
                       static_cast<long double>(scale);
    value += static_cast<std::uint64_t>(part);
    if (value > kMaxMagnitude || total > kMaxMagnitude - value) return std::nullopt;
    total += value;
  }
  if (!negative && total > kMaxMagnitude - 1) return std::nullopt;
  std::int64_t signedTotal = negative ? -static_cast<std::int64_t>(total - 1) - 1 : static_cast<std::int64_t>(total);
  return std::chrono::nanoseconds(signedTotal);
}

}  // namespace platform
