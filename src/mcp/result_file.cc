#include "mcp/result_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/stream.h"

namespace {

Failure unsafe(const std::string& dir, const std::string& why) {
  return fail(Code::InvalidArgument, "--result-dir " + dir + " 不可用：" + why);
}

// Why the directory held is no place for a result now, if it is not: its
// path must still lead to it, since that path is what the result names, and
// only its owner may write to it.
std::optional<std::string> unsafeNow(const platform::OpenDirectory& dir) {
  platform::EntryStatus held;
  platform::EntryStatus named;
  platform::FsError err;
  if (!dir.status(held, &err) || !platform::statNoFollow(dir.path(), named, &err)) return err.text;
  if (!platform::sameEntry(held, named)) return dir.path() + " is no longer the directory opened at start";
  if ((held.permissions & 022) != 0) return dir.path() + " is writable by its group or by others";
  return std::nullopt;
}

// Pieces are gathered up to this size before they are written.
constexpr std::size_t kWriteBytes = 65536;

// Sets the file's mode, writes `content` through a buffer and then to
// stable storage, stopping at the first failure, and closes the file in
// every case; `size` counts the bytes written.
bool writeSyncClose(const platform::TempFile& file, const FileContent& content, std::size_t& size,
                    platform::FsError* err) {
  bool ok = true;
  if (::fchmod(file.fd, 0600) != 0) {
    ok = platform::fsError("chmod", file.path, errno, err);
  } else {
    platform::FdOutStream out(file.fd);
    std::string buffer;
    auto flush = [&] { return out.write(std::exchange(buffer, std::string())); };
    bool written = content([&](std::string_view piece) {
      size += piece.size();
      buffer.append(piece);
      return buffer.size() < kWriteBytes || flush();
    });
    if (!written || !flush()) {
      ok = platform::fsError("write", file.path, errno, err);
    } else if (::fsync(file.fd) != 0) {
      ok = platform::fsError("sync", file.path, errno, err);
    }
  }
  if (::close(file.fd) != 0 && ok) ok = platform::fsError("close", file.path, errno, err);
  return ok;
}

std::string fileUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

}  // namespace

Result<platform::OpenDirectory> readyResultDir(const std::string& dir) {
  std::string path;
  platform::FsError err;
  if (dir.empty()) return unsafe(dir, "路径为空");
  if (!platform::absolutePath(dir, path, &err)) return unsafe(dir, err.text);
  platform::EntryStatus status;
  if (!platform::statNoFollow(path, status, &err)) {
    if (!platform::isNotFound(err)) return unsafe(dir, err.text);
    // Only the directory itself is made private; its parents are the user's.
    if (!platform::makeDirectories(platform::parentPath(path), 0755, &err) ||
        !platform::makeDirectories(path, 0700, &err)) {
      return unsafe(dir, err.text);
    }
    if (!platform::statNoFollow(path, status, &err)) return unsafe(dir, err.text);
  }
  if (status.kind == platform::EntryKind::Symlink) return unsafe(dir, "是符号链接");
  if (status.kind != platform::EntryKind::Directory) return unsafe(dir, "不是目录");
  if ((status.permissions & 022) != 0) return unsafe(dir, "组或其他用户可写");
  platform::OpenDirectory held;
  if (!held.open(path, &err)) return unsafe(dir, err.text);
  // What was opened is what was checked, unless the path changed in between.
  if (std::optional<std::string> why = unsafeNow(held)) return unsafe(dir, *why);
  return held;
}

Result<KeptFile> writeResultFile(const platform::OpenDirectory& dir, const FileContent& content) {
  if (std::optional<std::string> why = unsafeNow(dir)) return plainError(*why);
  platform::TempFile file;
  platform::FsError err;
  if (!dir.createTempFile("result-", file, &err)) return localFailure(causeOfError(err.number), dir.path(), err.text);
  KeptFile kept{file.path, 0};
  if (writeSyncClose(file, content, kept.size, &err)) return kept;
  LocalCause cause = causeOfError(err.number);
  std::string why = err.text;
  if (!dir.removeEntry(file.path.substr(file.path.rfind('/') + 1), &err)) why += "; " + err.text;
  return localFailure(cause, file.path, why);
}

platform::json::Value resourceLink(const KeptFile& file) {
  platform::json::Value link = platform::json::Value::object();
  link.set("type", platform::json::Value::string("resource_link"));
  link.set("uri", platform::json::Value::string(fileUri(file.path)));
  link.set("name", platform::json::Value::string(file.path.substr(file.path.rfind('/') + 1)));
  link.set("mimeType", platform::json::Value::string("application/json"));
  link.set("size", platform::json::Value::integer(static_cast<long long>(file.size)));
  return link;
}
