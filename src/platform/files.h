#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// File-system facilities: status without following links, lexical paths,
// whole files, private temporary files, directories held open, and directory
// trees whose symbolic links are never followed.
//
// As everywhere in the platform layer, a function that can fail returns true
// on success and describes a failure through its last parameter:
// `if (!writeWholeFile(path, bytes, 0600, &err)) ...`.

// A failed file-system call, described the way a user reads it:
// "<operation> <path>: <system description>", such as
// "lstat /home/a/skills: no such file or directory".
struct FsError {
  int number = 0;  // the errno value
  std::string text;
};

// Describes the failed `operation` on `path` with error number `number` in
// `*err`; false, so that a failing function can return it.
bool fsError(std::string_view operation, const std::string& path, int number, FsError* err);

// True when the error says that the path does not exist.
bool isNotFound(const FsError& error);

enum class EntryKind : std::uint8_t { Directory, Regular, Symlink, Other };

struct EntryStatus {
  EntryKind kind = EntryKind::Other;
  std::uint64_t size = 0;
  mode_t permissions = 0;  // the 07777 bits
  // Together they name the entry itself, whatever path leads to it.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// True when both statuses are of the same entry.
bool sameEntry(const EntryStatus& a, const EntryStatus& b);

EntryKind entryKind(mode_t mode);

// The status of `path` itself: a final symbolic link is reported, not followed.
bool statNoFollow(const std::string& path, EntryStatus& out, FsError* err);

// Lexical cleaning: "." and ".." elements resolved, repeated and trailing
// slashes removed; "" becomes ".".
std::string cleanPath(std::string_view path);
// `path` made absolute against the working directory, then cleaned.
bool absolutePath(const std::string& path, std::string& out, FsError* err);
// Everything before the last element of a cleaned path; the root is its own
// parent, and a single relative element has ".".
std::string parentPath(const std::string& path);
// `name` appended to `dir` with one "/" between them.
std::string joinPath(const std::string& dir, std::string_view name);

// Creates an empty file where no entry of that name exists in any form (not
// even a dangling link), and closes it again.
bool createExclusiveFile(const std::string& path, mode_t mode, FsError* err);
// Makes `bytes` the whole content of `path`, created with `mode` or truncated,
// and flushes it to the disk. A final symbolic link is refused.
bool writeWholeFile(const std::string& path, std::string_view bytes, mode_t mode, FsError* err);
// Reads at most `limit` bytes of the regular file at `path`. A final symbolic
// link is refused, and a named pipe put in its place cannot stall the read.
bool readRegularFile(const std::string& path, std::size_t limit, std::string& out, FsError* err);

// A new file in `dir`, created exclusively as `prefix` followed by a random
// suffix, readable and writable by the owner only.
struct TempFile {
  std::string path;
  int fd = -1;
};
bool createTempFile(const std::string& dir, const std::string& prefix, TempFile& out, FsError* err);
// Sets the permission bits, writes `bytes` and flushes them to stable storage,
// stopping at the first failure; closes the file in every case.
bool writeSyncClose(const TempFile& file, mode_t mode, std::string_view bytes, FsError* err);
// Removes the regular files in `dir` that createTempFile named with `prefix`,
// left by writers that died before they could. Only for a caller that knows no
// live writer still has one, by a lock every writer holds. Entries of other
// names or kinds stay, and no symbolic link is followed.
bool removeTempFiles(const std::string& dir, std::string_view prefix, FsError* err);

// A directory held open from the moment it is opened, so that the files made
// in it land there whatever later becomes of its path. Only one object owns
// the descriptor; it is closed when that object goes.
class OpenDirectory {
 public:
  OpenDirectory() = default;
  ~OpenDirectory();
  OpenDirectory(OpenDirectory&& other) noexcept;
  OpenDirectory& operator=(OpenDirectory&& other) noexcept;
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  // Opens the directory at `path`; a final symbolic link is refused, as is
  // anything but a directory.
  bool open(const std::string& path, FsError* err);
  bool isOpen() const { return fd_ >= 0; }
  // The path it was opened by, which need not lead to it any longer.
  const std::string& path() const { return path_; }
  // The status of the directory held, wherever it is now.
  bool status(EntryStatus& out, FsError* err) const;
  // A new file in the directory held, made as createTempFile makes one; its
  // path is given under path().
  bool createTempFile(const std::string& prefix, TempFile& out, FsError* err) const;
  // Removes the entry `name` of the directory held; a link is removed, never
  // followed.
  bool removeEntry(const std::string& name, FsError* err) const;

 private:
  int fd_ = -1;
  std::string path_;
};

// An exclusive advisory lock between processes on a file that holds no data,
// kept while the object lives. The kernel releases it when the holder dies, so
// a killed process never leaves it taken.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens `path`, created with `mode` when missing (a final symbolic link is
  // refused), and takes the lock, trying again for up to `wait` while another
  // process holds it.
  bool lock(const std::string& path, mode_t mode, std::chrono::milliseconds wait, FsError* err);

 private:
  int fd_ = -1;
};

bool renamePath(const std::string& from, const std::string& to, FsError* err);
bool removeFile(const std::string& path, FsError* err);
bool removeEmptyDirectory(const std::string& path, FsError* err);

// Creates `path` and its missing parents with `mode`; an existing directory is
// no error.
bool makeDirectories(const std::string& path, mode_t mode, FsError* err);
// Creates a new directory in `parent` named `prefix` followed by a random
// decimal number, drawing again while the name is taken. `out` gets its path.
bool makeUniqueDirectory(const std::string& parent, std::string_view prefix, mode_t mode, std::string& out,
                         FsError* err);
// Removes `path` and everything below it. Symbolic links inside are removed
// as links, never followed, so nothing outside the tree is touched. A missing
// path is no error.
bool removeTree(const std::string& path, FsError* err);

// Visits every entry below `root` (not root itself), depth first: the entries
// of a directory in ascending byte order of their names, each directory before
// its contents. Symbolic links are reported as links and never followed.
// `visit` gets the slash-separated path relative to root and the entry's kind,
// and returns false to end the walk, which is no failure. The walk fails at the
// first failure to open or read a directory (root included) or to query an
// entry's status.
using WalkVisitor = std::function<bool(const std::string& rel, EntryKind kind)>;
bool walkTree(const std::string& root, const WalkVisitor& visit, FsError* err);

}  // namespace platform
