#pragma once

#include <optional>
#include <span>
#include <string_view>

// Files compiled into the executable by the build, addressed by a
// slash-separated relative path.
struct EmbeddedFile {
  std::string_view path;
  std::string_view bytes;
};

std::span<const EmbeddedFile> embeddedFiles();

// The bytes of the embedded file at `path`, or nothing when no file has it.
std::optional<std::string_view> embeddedFile(std::string_view path);
