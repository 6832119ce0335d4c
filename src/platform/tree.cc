#include "platform/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/digest.h"
#include "platform/stream.h"

namespace {

FsError failure(std::string_view operation, const std::string& path, int number) {
  std::string reason = std::generic_category().message(number);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return FsError{number, std::string(operation) + " " + path + ": " + reason};
}

EntryKind kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, CloseDir>;

// Takes over `fd` (an open directory) and lists its entry names, sorted.
MaybeFsError listDirectory(int fd, const std::string& path, DirHandle& dir, std::vector<std::string>& names) {
  dir.reset(fdopendir(fd));
  if (!dir) {
    int number = errno;
    close(fd);
    return failure("open", path, number);
  }
  errno = 0;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return failure("readdirent", path, errno);
  std::sort(names.begin(), names.end());
  return std::nullopt;
}

int openDirectoryAt(int parent, const std::string& name) {
  return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

MaybeFsError walkDirectory(int fd, const std::string& path, const std::string& rel, const WalkVisitor& visit,
                           bool& stopped) {
  DirHandle dir;
  std::vector<std::string> names;
  if (MaybeFsError error = listDirectory(fd, path, dir, names)) return error;
  for (const std::string& name : names) {
    std::string childPath = joinPath(path, name);
    std::string childRel = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (fstatat(dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return failure("lstat", childPath, errno);
    }
    EntryKind kind = kindOf(st.st_mode);
    if (!visit(childRel, kind)) {
      stopped = true;
      return std::nullopt;
    }
    if (kind != EntryKind::Directory) continue;
    int child = openDirectoryAt(dirfd(dir.get()), name);
    if (child < 0) return failure("open", childPath, errno);
    if (MaybeFsError error = walkDirectory(child, childPath, childRel, visit, stopped)) return error;
    if (stopped) return std::nullopt;
  }
  return std::nullopt;
}

// Empties the directory open at `fd` (taken over). Directories below are
// entered by descriptor with O_NOFOLLOW, so a link swapped in for one of them
// is refused instead of followed.
MaybeFsError removeContents(int fd, const std::string& path) {
  DirHandle dir;
  std::vector<std::string> names;
  if (MaybeFsError error = listDirectory(fd, path, dir, names)) return error;
  int parent = dirfd(dir.get());
  for (const std::string& name : names) {
    std::string childPath = joinPath(path, name);
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return failure("lstat", childPath, errno);
    }
    int flags = 0;
    if (S_ISDIR(st.st_mode)) {
      int child = openDirectoryAt(parent, name);
      if (child < 0) return failure("open", childPath, errno);
      if (MaybeFsError error = removeContents(child, childPath)) return error;
      flags = AT_REMOVEDIR;
    }
    if (unlinkat(parent, name.c_str(), flags) != 0 && errno != ENOENT) {
      return failure("unlinkat", childPath, errno);
    }
  }
  return std::nullopt;
}

}  // namespace

bool isNotFound(const FsError& error) { return error.number == ENOENT; }

MaybeFsError statNoFollow(const std::string& path, EntryStatus& out) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return failure("lstat", path, errno);
  out.kind = kindOf(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  return std::nullopt;
}

std::string cleanPath(std::string_view path) {
  bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (part != ".." || !rooted) {
      parts.push_back(part);
    }
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

MaybeFsError absolutePath(const std::string& path, std::string& out) {
  if (!path.empty() && path[0] == '/') {
    out = cleanPath(path);
    return std::nullopt;
  }
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), std::free);
  if (!cwd) return failure("getwd", ".", errno);
  out = cleanPath(std::string(cwd.get()) + "/" + path);
  return std::nullopt;
}

std::string parentPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinPath(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

MaybeFsError makeDirectories(const std::string& path, mode_t mode) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return failure("mkdir", path, ENOTDIR);
  }
  std::string parent = parentPath(path);
  if (parent != path) {
    if (MaybeFsError error = makeDirectories(parent, mode)) return error;
  }
  if (mkdir(path.c_str(), mode) == 0) return std::nullopt;
  int number = errno;
  // Another process may have made it meanwhile.
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
  return failure("mkdir", path, number);
}

MaybeFsError makeUniqueDirectory(const std::string& parent, std::string_view prefix, mode_t mode, std::string& out) {
  std::string pattern = joinPath(parent, std::string(prefix) + "*");
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::optional<std::string> bytes = secureRandomBytes(8);
    if (!bytes) return FsError{EIO, "mkdir " + pattern + ": no random bytes"};
    std::uint64_t number = 0;
    for (unsigned char c : *bytes) number = number << 8 | c;
    std::string path = joinPath(parent, std::string(prefix) + std::to_string(number));
    if (mkdir(path.c_str(), mode) == 0) {
      out = path;
      return std::nullopt;
    }
    if (errno != EEXIST) return failure("mkdir", path, errno);
  }
  return failure("mkdir", pattern, EEXIST);
}

MaybeFsError createExclusiveFile(const std::string& path, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return failure("open", path, errno);
  close(fd);
  return std::nullopt;
}

MaybeFsError writeWholeFile(const std::string& path, std::string_view bytes, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return failure("open", path, errno);
  FdOutStream out(fd);
  MaybeFsError error;
  if (!out.write(bytes)) {
    error = failure("write", path, errno);
  } else if (fsync(fd) != 0) {
    error = failure("sync", path, errno);
  }
  if (close(fd) != 0 && !error) error = failure("close", path, errno);
  return error;
}

MaybeFsError readWholeFile(const std::string& path, std::string& out) {
  // O_NONBLOCK: an entry swapped for a named pipe must not hang the read.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure("open", path, errno);
  MaybeFsError error;
  if (!readFd(fd, SIZE_MAX, out)) error = failure("read", path, errno);
  close(fd);
  return error;
}

MaybeFsError renamePath(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return failure("rename", from + " " + to, errno);
  return std::nullopt;
}

MaybeFsError removeFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) return failure("remove", path, errno);
  return std::nullopt;
}

MaybeFsError removeEmptyDirectory(const std::string& path) {
  if (rmdir(path.c_str()) != 0) return failure("remove", path, errno);
  return std::nullopt;
}

MaybeFsError removeTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return failure("lstat", path, errno);
  }
  if (S_ISDIR(st.st_mode)) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failure("open", path, errno);
    if (MaybeFsError error = removeContents(fd, path)) return error;
  }
  int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
  if (unlinkat(AT_FDCWD, path.c_str(), flags) != 0 && errno != ENOENT) {
    return failure("unlinkat", path, errno);
  }
  return std::nullopt;
}

MaybeFsError walkTree(const std::string& root, const WalkVisitor& visit) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failure("open", root, errno);
  bool stopped = false;
  return walkDirectory(fd, root, "", visit, stopped);
}
