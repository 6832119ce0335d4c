/*
 * Moves bytes between file descriptors or strings and the stream interfaces, retrying interrupted
 * system calls and returning false only on a real failure.
 */
#include "platform/stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

bool FdOutStream::write(std::string_view bytes) {
  // A write may take fewer bytes than asked, so the loop resumes after what went through until
  // nothing is left.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool readFd(int fd, std::size_t limit, std::string& out) {
  std::size_t want = limit;
  char buffer[65536];
  // Reads in chunks of at most 64 KiB until a zero-byte read or `limit` bytes; on an error the
  // bytes already appended stay in `out`.
  while (want > 0) {
    ssize_t n = ::read(fd, buffer, std::min(want, sizeof buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    want -= static_cast<std::size_t>(n);
  }
  return true;
}

bool FdInStream::read(std::size_t limit, std::string& out) { return readFd(fd_, limit, out); }

bool StringInStream::read(std::size_t limit, std::string& out) {
  std::size_t n = std::min(limit, text_.size() - offset_);
  out.append(text_, offset_, n);
  offset_ += n;
  return true;
}

}  // namespace platform
