/*
 * Walks, empties and creates directories, reaching entries through descriptors of their open
 * parent and not following symbolic links. Each directory is read whole and its names sorted
 * before any entry is visited or removed, so the order is fixed and the loop works on that
 * listing. Walking is depth-first, the callback seeing each entry before its contents, and a
 * callback that returns false ends the whole walk without an error.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/digest.h"

namespace platform {

namespace {

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, CloseDir>;

// Takes over `fd` (an open directory) and lists its entry names, sorted.
bool listDirectory(int fd, const std::string& path, DirHandle& dir, std::vector<std::string>& names, FsError* err) {
  // Once fdopendir succeeds the DIR owns `fd` and the handle closes it; on failure it must be
  // closed here.
  dir.reset(fdopendir(fd));
  if (!dir) {
    int number = errno;
    close(fd);
    return fsError("open", path, number, err);
  }
  // readdir returns null both at the end and on an error, so errno is cleared before each call and
  // checked after the loop to tell them apart.
  errno = 0;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return fsError("readdirent", path, errno, err);
  std::sort(names.begin(), names.end());
  return true;
}

int openDirectoryAt(int parent, const std::string& name) {
  return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool walkDirectory(int fd, const std::string& path, const std::string& rel, const WalkVisitor& visit, bool& stopped,
                   FsError* err) {
  DirHandle dir;
  std::vector<std::string> names;
  if (!listDirectory(fd, path, dir, names, err)) return false;
  for (const std::string& name : names) {
    std::string childPath = joinPath(path, name);
    // Callback paths are relative to the root and joined with "/", e.g. "a/b"; `childPath` keeps
    // the root and only names the entry in errors.
    std::string childRel = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (fstatat(dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return fsError("lstat", childPath, errno, err);
    }
    EntryKind kind = entryKind(st.st_mode);
    if (!visit(childRel, kind)) {
      // Stopping is not a failure: `stopped` carries the request up through every level, each
      // returning true at once.
      stopped = true;
      return true;
    }
    if (kind != EntryKind::Directory) continue;
    int child = openDirectoryAt(dirfd(dir.get()), name);
    if (child < 0) return fsError("open", childPath, errno, err);
    if (!walkDirectory(child, childPath, childRel, visit, stopped, err)) return false;
    if (stopped) return true;
  }
  return true;
}

// Empties the directory open at `fd` (taken over). Directories below are
// entered by descriptor with O_NOFOLLOW, so a link swapped in for one of them
// is refused instead of followed.
bool removeContents(int fd, const std::string& path, FsError* err) {
  DirHandle dir;
  std::vector<std::string> names;
  if (!listDirectory(fd, path, dir, names, err)) return false;
  int parent = dirfd(dir.get());
  for (const std::string& name : names) {
    std::string childPath = joinPath(path, name);
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished since the listing needs no removal.
      if (errno == ENOENT) continue;
      return fsError("lstat", childPath, errno, err);
    }
    int flags = 0;
    if (S_ISDIR(st.st_mode)) {
      int child = openDirectoryAt(parent, name);
      if (child < 0) return fsError("open", childPath, errno, err);
      // A directory must be emptied before unlinkat with AT_REMOVEDIR can remove it.
      if (!removeContents(child, childPath, err)) return false;
      flags = AT_REMOVEDIR;
    }
    if (unlinkat(parent, name.c_str(), flags) != 0 && errno != ENOENT) {
      return fsError("unlinkat", childPath, errno, err);
    }
  }
  return true;
}

}  // namespace

bool makeUniqueDirectory(const std::string& parent, std::string_view prefix, mode_t mode, std::string& out,
                         FsError* err) {
  std::string pattern = joinPath(parent, std::string(prefix) + "*");
  // Each attempt names the directory with 8 random bytes read big-endian as one decimal number
  // after `prefix`; EEXIST only leads to another try, and after 100 taken names it is reported
  // against the pattern.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::optional<std::string> bytes = secureRandomBytes(8);
    if (!bytes) {
      *err = FsError{EIO, "mkdir " + pattern + ": no random bytes"};
      return false;
    }
    std::uint64_t number = 0;
    for (char c : *bytes) number = number << 8 | static_cast<unsigned char>(c);
    std::string path = joinPath(parent, std::string(prefix) + std::to_string(number));
    if (mkdir(path.c_str(), mode) == 0) {
      out = path;
      return true;
    }
    if (errno != EEXIST) return fsError("mkdir", path, errno, err);
  }
  return fsError("mkdir", pattern, EEXIST, err);
}

bool removeTree(const std::string& path, FsError* err) {
  struct stat st;
  // lstat, so a symbolic link at `path` is removed itself, not its target; a missing path counts
  // as removed.
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    return fsError("lstat", path, errno, err);
  }
  if (S_ISDIR(st.st_mode)) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fsError("open", path, errno, err);
    if (!removeContents(fd, path, err)) return false;
  }
  int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
  if (unlinkat(AT_FDCWD, path.c_str(), flags) != 0 && errno != ENOENT) {
    return fsError("unlinkat", path, errno, err);
  }
  return true;
}

bool walkTree(const std::string& root, const WalkVisitor& visit, FsError* err) {
  // The root is not passed to the callback; its own entries get paths such as "x".
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fsError("open", root, errno, err);
  bool stopped = false;
  return walkDirectory(fd, root, "", visit, stopped, err);
}

}  // namespace platform
