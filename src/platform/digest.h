#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Lower-case hexadecimal SHA-256 of `bytes` (64 characters).
std::string sha256Hex(std::string_view bytes);

// `count` bytes from the system's cryptographic random source, or nothing when
// the source fails.
std::optional<std::string> secureRandomBytes(std::size_t count);

// Lower-case hexadecimal text of `bytes`, high half of each byte first.
std::string hexText(std::string_view bytes);

}  // namespace platform
