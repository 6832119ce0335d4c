#include "mcp/result_file.h"

#include "platform/files.h"

namespace {

Failure unsafe(const std::string& dir, const std::string& why) {
  return fail(Code::InvalidArgument, "--result-dir " + dir + " 不可用：" + why);
}

}  // namespace

Result<std::string> readyResultDir(const std::string& dir) {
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
  return path;
}

Result<std::string> writeResultFile(const std::string& dir, std::string_view bytes) {
  platform::TempFile file;
  platform::FsError err;
  if (!platform::createTempFile(dir, "result-", file, &err) || !platform::writeSyncClose(file, 0600, bytes, &err)) {
    return localFailure(causeOfError(err.number), file.path.empty() ? dir : file.path, err.text);
  }
  return file.path;
}
