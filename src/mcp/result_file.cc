#include "mcp/result_file.h"

#include "platform/files.h"

namespace {

Failure unsafe(const std::string& dir, const std::string& why) {
  return fail(Code::InvalidArgument, "--result-dir " + dir + " 不可用：" + why);
}

}  // namespace

Result<std::string> readyResultDir(const std::string& dir) {
  std::string path;
  FsError err;
  if (dir.empty()) return unsafe(dir, "路径为空");
  if (!absolutePath(dir, path, &err)) return unsafe(dir, err.text);
  EntryStatus status;
  if (!statNoFollow(path, status, &err)) {
    if (!isNotFound(err)) return unsafe(dir, err.text);
    // Only the directory itself is made private; its parents are the user's.
    if (!makeDirectories(parentPath(path), 0755, &err) || !makeDirectories(path, 0700, &err)) {
      return unsafe(dir, err.text);
    }
    if (!statNoFollow(path, status, &err)) return unsafe(dir, err.text);
  }
  if (status.kind == EntryKind::Symlink) return unsafe(dir, "是符号链接");
  if (status.kind != EntryKind::Directory) return unsafe(dir, "不是目录");
  if ((status.permissions & 022) != 0) return unsafe(dir, "组或其他用户可写");
  return path;
}

Result<std::string> writeResultFile(const std::string& dir, std::string_view bytes) {
  TempFile file;
  FsError err;
  if (!createTempFile(dir, "result-", file, &err) || !writeSyncClose(file, 0600, bytes, &err)) {
    return localFailure(causeOfError(err.number), file.path.empty() ? dir : file.path, err.text);
  }
  return file.path;
}
