/*
 * Wraps POSIX file-system calls as functions that return true on success and, on failure, fill an
 * FsError through fsError, which renders an errno as "operation path: reason". The path helpers
 * work on strings alone and never touch the disk. Creation, reads and opens pass O_NOFOLLOW, so a
 * final symbolic link is refused. A temporary file is named as its prefix plus the hex text of 8
 * random bytes, and removeTempFiles deletes only names of exactly that shape. OpenDirectory and
 * FileLock each own one descriptor; they close an earlier one only once a new one is in hand, and
 * close it when destroyed.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/digest.h"
#include "platform/stream.h"

namespace platform {

EntryKind entryKind(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

namespace {

// Linux releases the descriptor even when close reports EINTR, so a close is
// never repeated and EINTR is no failure.
bool closeOnce(int fd) { return ::close(fd) == 0 || errno == EINTR; }

EntryStatus entryStatus(const struct stat& st) {
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits, which entryKind reads from the same mode.
  return EntryStatus{.kind = entryKind(st.st_mode),
                     .size = static_cast<std::uint64_t>(st.st_size),
                     .permissions = st.st_mode & 07777,
                     .device = static_cast<std::uint64_t>(st.st_dev),
                     .inode = static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

bool fsError(std::string_view operation, const std::string& path, int number, FsError* err) {
  std::string reason = std::generic_category().message(number);
  // Only an ASCII capital is lowered, so a reason such as "No such file or directory" reads
  // naturally after the colon.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  *err = FsError{number, std::string(operation) + " " + path + ": " + reason};
  // Always false, so a caller can write `return fsError(...)`.
  return false;
}

bool statNoFollow(const std::string& path, EntryStatus& out, FsError* err) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return fsError("lstat", path, errno, err);
  out = entryStatus(st);
  return true;
}

bool sameEntry(const EntryStatus& a, const EntryStatus& b) { return a.device == b.device && a.inode == b.inode; }

// Trace of "a/../../b": "a" is kept, the first ".." pops it, and the second ".." meets an empty
// list in a relative path and is kept, giving "../b". With "/../x", the ".." is dropped at the
// root, giving "/x".
std::string cleanPath(std::string_view path) {
  bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // A ".." cancels the element before it, unless that element is itself a kept "..".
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
  // The result is empty only for relative input that cancels out, such as "a/.." giving ".". A
  // rooted path keeps at least "/".
  return out.empty() ? "." : out;
}

bool absolutePath(const std::string& path, std::string& out, FsError* err) {
  if (!path.empty() && path[0] == '/') {
    out = cleanPath(path);
    return true;
  }
  // With a null buffer and size 0, glibc allocates a buffer of the needed size, so it is released
  // with free.
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), std::free);
  if (!cwd) return fsError("getwd", ".", errno, err);
  out = cleanPath(std::string(cwd.get()) + "/" + path);
  return true;
}

// Looks only at the last slash, so it expects a cleaned path: "/a/b" gives "/a", "/a" gives "/",
// and "a" gives ".".
std::string parentPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinPath(const std::string& dir, std::string_view name) {
  std::string out = dir;
  // An empty dir yields "/name", because a slash is added whenever the text does not already end
  // in one.
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

bool createExclusiveFile(const std::string& path, mode_t mode, FsError* err) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fsError("open", path, errno, err);
  close(fd);
  return true;
}

bool writeWholeFile(const std::string& path, std::string_view bytes, mode_t mode, FsError* err) {
  // `mode` applies only when the file is created. An existing file keeps its permissions and is
  // emptied by O_TRUNC.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fsError("open", path, errno, err);
  FdOutStream out(fd);
  bool ok = true;
  if (!out.write(bytes)) {
    ok = fsError("write", path, errno, err);
  } else if (fsync(fd) != 0) {
    ok = fsError("sync", path, errno, err);
  }
  // A close error is recorded only when nothing failed before it, so *err keeps the first failure.
  if (close(fd) != 0 && ok) ok = fsError("close", path, errno, err);
  return ok;
}

FileLock::~FileLock() {
  if (fd_ >= 0) closeOnce(fd_);
}

bool FileLock::lock(const std::string& path, mode_t mode, std::chrono::milliseconds wait, FsError* err) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fsError("open", path, errno, err);
  // Polled rather than blocking, so that the wait is bounded without a timer
  // signal.
  auto until = std::chrono::steady_clock::now() + wait;
  // Example: with a 100 ms wait, the lock is tried about 20 times, 5 ms apart. With a zero wait it
  // is tried exactly once.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int number = errno;
    // Any error other than EWOULDBLOCK or EINTR gives up at once, as does reaching the deadline.
    if ((number != EWOULDBLOCK && number != EINTR) || std::chrono::steady_clock::now() >= until) {
      closeOnce(fd);
      return fsError("flock", path, number, err);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An earlier descriptor is closed only after the new lock is held, so a failed call leaves any
  // earlier lock in place.
  if (fd_ >= 0) closeOnce(fd_);
  fd_ = fd;
  return true;
}

bool renamePath(const std::string& from, const std::string& to, FsError* err) {
  if (rename(from.c_str(), to.c_str()) != 0) return fsError("rename", from + " " + to, errno, err);
  return true;
}

bool removeFile(const std::string& path, FsError* err) {
  if (unlink(path.c_str()) != 0) return fsError("remove", path, errno, err);
  return true;
}

bool removeEmptyDirectory(const std::string& path, FsError* err) {
  if (rmdir(path.c_str()) != 0) return fsError("remove", path, errno, err);
  return true;
}

bool isNotFound(const FsError& error) { return error.number == ENOENT; }

bool makeDirectories(const std::string& path, mode_t mode, FsError* err) {
  struct stat st;
  // stat follows links, so a link to a directory counts as an existing directory.
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    return fsError("mkdir", path, ENOTDIR, err);
  }
  std::string parent = parentPath(path);
  // The recursion stops at "/" or ".", whose parentPath is itself, or at the first ancestor that
  // exists.
  if (parent != path && !makeDirectories(parent, mode, err)) return false;
  if (mkdir(path.c_str(), mode) == 0) return true;
  // errno is saved because the lstat below may overwrite it.
  int number = errno;
  // Another process may have made it meanwhile.
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  return fsError("mkdir", path, number, err);
}

bool readRegularFile(const std::string& path, std::size_t limit, std::string& out, FsError* err) {
  // O_NONBLOCK matters only for the open itself. The fstat check then rejects anything that is not
  // a regular file before any read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fsError("open", path, errno, err);
  struct stat st {};
  bool ok = true;
  if (::fstat(fd, &st) != 0) {
    ok = fsError("stat", path, errno, err);
  } else if (!S_ISREG(st.st_mode)) {
    *err = FsError{EINVAL, "read " + path + ": not a regular file"};
    ok = false;
  } else if (!readFd(fd, limit, out)) {
    ok = fsError("read", path, errno, err);
  }
  ::close(fd);
  return ok;
}

namespace {

// A temporary file's name is its prefix and the hex text of this many random
// bytes.
constexpr std::size_t kTempRandomBytes = 8;

bool isTempFileName(std::string_view name, std::string_view prefix) {
  // Example: with prefix "tmp-", a name must be exactly 20 characters, and the last 16 must be
  // lowercase hex digits.
  if (name.size() != prefix.size() + 2 * kTempRandomBytes || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Makes the file in the directory `dirfd` holds, known as `dir`; with
// AT_FDCWD, in `dir` as its path leads.
bool createTempFileIn(int dirfd, const std::string& dir, const std::string& prefix, TempFile& out, FsError* err) {
  // `pattern` is used only in error text.
  std::string pattern = joinPath(dir, prefix + "*");
  // Only EEXIST draws a new name. After 16 collisions the failure is reported as EEXIST against
  // the pattern.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::optional<std::string> random = secureRandomBytes(kTempRandomBytes);
    if (!random) {
      *err = FsError{EIO, "open " + pattern + ": no random bytes"};
      return false;
    }
    std::string name = prefix + hexText(*random);
    std::string path = joinPath(dir, name);
    // With a real dirfd, the bare name is opened relative to the held directory, even if `dir` now
    // leads elsewhere. The returned path is still built under `dir`.
    const char* opened = dirfd == AT_FDCWD ? path.c_str() : name.c_str();
    int fd = ::openat(dirfd, opened, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      out = TempFile{path, fd};
      return true;
    }
    if (errno != EEXIST) return fsError("open", path, errno, err);
  }
  return fsError("open", pattern, EEXIST, err);
}

}  // namespace

bool createTempFile(const std::string& dir, const std::string& prefix, TempFile& out, FsError* err) {
  return createTempFileIn(AT_FDCWD, dir, prefix, out, err);
}

bool writeSyncClose(const TempFile& file, mode_t mode, std::string_view bytes, FsError* err) {
  bool ok = true;
  // fchmod is not masked by the umask, so the final mode replaces the 0600 set at creation.
  if (::fchmod(file.fd, mode) != 0) {
    ok = fsError("chmod", file.path, errno, err);
  } else {
    FdOutStream stream(file.fd);
    if (!stream.write(bytes)) {
      ok = fsError("write", file.path, errno, err);
    } else if (::fsync(file.fd) != 0) {
      ok = fsError("sync", file.path, errno, err);
    }
  }
  // The descriptor is closed on every path, so the caller must not close file.fd again.
  if (!closeOnce(file.fd) && ok) ok = fsError("close", file.path, errno, err);
  return ok;
}

OpenDirectory::~OpenDirectory() {
  if (fd_ >= 0) closeOnce(fd_);
}

OpenDirectory::OpenDirectory(OpenDirectory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenDirectory& OpenDirectory::operator=(OpenDirectory&& other) noexcept {
  // The self-assignment guard stops the descriptor from being closed and then kept.
  if (this != &other) {
    if (fd_ >= 0) closeOnce(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

bool OpenDirectory::open(const std::string& path, FsError* err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fsError("open", path, errno, err);
  // The new descriptor is opened before the old one is closed, so a failed open leaves the object
  // unchanged.
  if (fd_ >= 0) closeOnce(fd_);
  fd_ = fd;
  path_ = path;
  return true;
}

bool OpenDirectory::status(EntryStatus& out, FsError* err) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return fsError("stat", path_, errno, err);
  out = entryStatus(st);
  return true;
}

bool OpenDirectory::createTempFile(const std::string& prefix, TempFile& out, FsError* err) const {
  return createTempFileIn(fd_, path_, prefix, out, err);
}

bool OpenDirectory::removeEntry(const std::string& name, FsError* err) const {
  // With flags 0, unlinkat refuses a directory, so only non-directory entries can be removed.
  if (::unlinkat(fd_, name.c_str(), 0) != 0) return fsError("remove", joinPath(path_, name), errno, err);
  return true;
}

bool removeTempFiles(const std::string& dir, std::string_view prefix, FsError* err) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fsError("open", dir, errno, err);
  // On success, the DIR stream owns fd, and closedir below closes it. On failure, it is closed
  // here.
  DIR* entries = ::fdopendir(fd);
  if (entries == nullptr) {
    int number = errno;
    closeOnce(fd);
    return fsError("open", dir, number, err);
  }
  bool ok = true;
  // errno is cleared before each readdir, so a null return with errno still 0 means the end of the
  // directory, not a read error.
  errno = 0;
  while (const dirent* entry = ::readdir(entries)) {
    std::string_view name(entry->d_name);
    struct stat st;
    // Judged by the entry itself: a link of that name is left alone, and
    // unlinking never follows one.
    if (!isTempFileName(name, prefix) || ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      errno = 0;
      continue;
    }
    // ENOENT means the entry vanished after listing, which is no failure. Only the first real
    // failure is recorded, and the loop goes on removing the rest.
    if (::unlinkat(fd, entry->d_name, 0) != 0 && errno != ENOENT && ok) {
      ok = fsError("remove", joinPath(dir, name), errno, err);
    }
    errno = 0;
  }
  if (errno != 0 && ok) ok = fsError("read", dir, errno, err);
  ::closedir(entries);
  return ok;
}

}  // namespace platform
