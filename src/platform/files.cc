#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/digest.h"
#include "platform/stream.h"

namespace files {
namespace {

std::string systemError(std::string_view operation, std::string_view path, int code) {
  std::string description = std::strerror(code);
  if (!description.empty() && description[0] >= 'A' && description[0] <= 'Z') description[0] |= 0x20;
  return std::string(operation) + " " + std::string(path) + ": " + description;
}

// Linux releases the descriptor even when close reports EINTR, so a close is
// never repeated and EINTR is no failure.
bool closeOnce(int fd) { return ::close(fd) == 0 || errno == EINTR; }

}  // namespace

bool Status::isRegular() const { return exists && S_ISREG(mode); }
bool Status::isDirectory() const { return exists && S_ISDIR(mode); }

Error statNoFollow(const std::string& path, Status& out) {
  struct stat st {};
  out = Status{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return systemError("lstat", path, errno);
  }
  out.exists = true;
  out.mode = st.st_mode;
  return std::nullopt;
}

Error makeDirectories(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return systemError("mkdir", path, ENOTDIR);
  }
  std::string parent = parentDir(path);
  if (parent != path) {
    if (Error e = makeDirectories(parent, mode)) return e;
  }
  if (::mkdir(path.c_str(), mode) == 0) return std::nullopt;
  int code = errno;
  // Another process may have made it meanwhile.
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
  return systemError("mkdir", path, code);
}

Error readRegularFile(const std::string& path, std::size_t limit, std::string& out) {
  // Non-blocking, so that a named pipe put in the file's place cannot stall.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return systemError("open", path, errno);
  struct stat st {};
  Error error;
  if (::fstat(fd, &st) != 0) {
    error = systemError("stat", path, errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "read " + path + ": not a regular file";
  } else if (!readFd(fd, limit, out)) {
    error = systemError("read", path, errno);
  }
  ::close(fd);
  return error;
}

Error createTemp(const std::string& dir, const std::string& prefix, TempFile& out) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::optional<std::string> random = secureRandomBytes(8);
    if (!random) return "open " + joinPath(dir, prefix) + "*: no random source";
    std::string path = joinPath(dir, prefix + hexText(*random));
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      out = TempFile{path, fd};
      return std::nullopt;
    }
    if (errno != EEXIST) return systemError("open", path, errno);
  }
  return systemError("open", joinPath(dir, prefix) + "*", EEXIST);
}

Error writeSyncClose(const TempFile& file, unsigned mode, std::string_view bytes) {
  Error error;
  if (::fchmod(file.fd, mode) != 0) {
    error = systemError("chmod", file.path, errno);
  } else {
    FdOutStream stream(file.fd);
    if (!stream.write(bytes)) {
      error = systemError("write", file.path, errno);
    } else if (::fsync(file.fd) != 0) {
      error = systemError("sync", file.path, errno);
    }
  }
  if (!closeOnce(file.fd) && !error) error = systemError("close", file.path, errno);
  return error;
}

Error renamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
  return systemError("rename", from + " " + to, errno);
}

void removeQuietly(const std::string& path) { ::unlink(path.c_str()); }

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::string out = rooted ? "/" : "";
  // Length of the prefix that ".." may not remove.
  std::size_t floor = out.size();
  std::size_t r = rooted ? 1 : 0;
  const std::size_t n = path.size();
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > floor) {
        std::size_t cut = out.size() - 1;
        while (cut > floor && out[cut] != '/') --cut;
        out.resize(cut);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        floor = out.size();
      }
    } else {
      if (out.size() != (rooted ? 1u : 0u)) out += '/';
      while (r < n && path[r] != '/') out += path[r++];
    }
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return cleanPath(name);
  return cleanPath(std::string(dir) + "/" + std::string(name));
}

std::string parentDir(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return cleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

}  // namespace files
