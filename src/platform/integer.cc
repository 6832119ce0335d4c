#include "platform/integer.h"

#include <charconv>

namespace platform {

std::optional<std::int64_t> parseInteger(std::string_view text) {
  // from_chars takes a "-" but not a "+"; a "+" before another sign is refused.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace platform
