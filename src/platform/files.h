#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// File-system helpers for replacing a private file safely. Errors are texts
// for the program only, written as "<operation> <path>: <description>".
namespace files {

using Error = std::optional<std::string>;

// What a path itself is; symbolic links are not followed.
struct Status {
  bool exists = false;
  unsigned mode = 0;  // type and permission bits

  bool isRegular() const;
  bool isDirectory() const;
};

// A missing path is not an error: it gives `exists` false.
Error statNoFollow(const std::string& path, Status& out);

// Creates `path` and any missing parents with `mode`; existing directories are
// left as they are.
Error makeDirectories(const std::string& path, unsigned mode);

// Reads at most `limit` bytes of the regular file at `path`, without following
// a symbolic link in its last element.
Error readRegularFile(const std::string& path, std::size_t limit, std::string& out);

// A new file, created exclusively in `dir` as `prefix` followed by a random
// suffix, readable and writable by the owner only.
struct TempFile {
  std::string path;
  int fd = -1;
};
Error createTemp(const std::string& dir, const std::string& prefix, TempFile& out);

// Sets the permission bits, writes `bytes` and flushes them to stable storage,
// stopping at the first failure; closes the file in every case.
Error writeSyncClose(const TempFile& file, unsigned mode, std::string_view bytes);

Error renamePath(const std::string& from, const std::string& to);

// Removes a file when it is there; the outcome is of no interest.
void removeQuietly(const std::string& path);

// `path` with repeated separators, "." elements and resolvable ".." elements
// removed, lexically; "." for an empty result.
std::string cleanPath(std::string_view path);

// The two paths joined with "/" and cleaned.
std::string joinPath(std::string_view dir, std::string_view name);

// Everything before the last element, cleaned.
std::string parentDir(std::string_view path);

}  // namespace files
