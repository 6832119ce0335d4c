#include "mcp/result_file.h"

#include <optional>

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

Result<std::string> writeResultFile(const platform::OpenDirectory& dir, std::string_view bytes) {
  if (std::optional<std::string> why = unsafeNow(dir)) return plainError(*why);
  platform::TempFile file;
  platform::FsError err;
  if (!dir.createTempFile("result-", file, &err)) return localFailure(causeOfError(err.number), dir.path(), err.text);
  if (platform::writeSyncClose(file, 0600, bytes, &err)) return file.path;
  LocalCause cause = causeOfError(err.number);
  std::string why = err.text;
  if (!dir.removeEntry(file.path.substr(file.path.rfind('/') + 1), &err)) why += "; " + err.text;
  return localFailure(cause, file.path, why);
}
