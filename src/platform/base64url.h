#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The URL-safe base64 alphabet ("-" and "_"), without padding.
std::string base64urlEncode(std::string_view bytes);

// The bytes of an unpadded base64url text; nothing for any other character,
// a length no encoding has, or left-over bits that are not zero, so that one
// text stands for exactly one byte string.
std::optional<std::string> base64urlDecode(std::string_view text);

}  // namespace platform
