/*
 * Looks up bytes compiled into the executable by their relative path.
 */
#include "system/embedded.h"

std::optional<std::string_view> embeddedFile(std::string_view path) {
  for (const EmbeddedFile& file : embeddedFiles()) {
    if (file.path == path) return file.bytes;
  }
  return std::nullopt;
}
