#include "system/skill_install.h"

#include <algorithm>
#include <set>

#include "system/json_message.h"
#include "platform/files.h"
#include "platform/json_fields.h"
#include "platform/json_writer.h"

namespace {

// The install marker kept in every installed Skill folder.
struct InstalledSkill {
  std::string package;
  std::string version;
  // Path relative to the Skill folder to the digest of what was written there.
  std::vector<std::pair<std::string, std::string>> files;
};

constexpr std::string_view kMarkerName = ".velmora-install.json";
constexpr std::uint64_t kMarkerLimit = 1 << 20;
constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

Failure fsFailure(const FsError& error) { return localFailure(causeOfError(error.number), "", error.text); }

MaybeFailure readMarker(std::string_view text, InstalledSkill& out) {
  json::Value value;
  json::ReadError err;
  if (!json::decode(text, value, &err)) return plainError(jsonMessage(err));
  if (value.isNull()) return std::nullopt;
  if (!value.isObject()) return plainError("JSON值类型错误");
  if (!json::readField(value, "package", out.package, &err)) return plainError(jsonMessage(err));
  if (!json::readField(value, "version", out.version, &err)) return plainError(jsonMessage(err));
  if (!json::readField(value, "files", out.files, &err)) return plainError(jsonMessage(err));
  return std::nullopt;
}

std::string markerText(const InstalledSkill& marker) {
  json::Value files = json::Value::object();
  for (const auto& [rel, digest] : marker.files) files.set(rel, json::Value::string(digest));
  json::Value record = json::Value::record();
  record.set("package", json::Value::string(marker.package));
  record.set("version", json::Value::string(marker.version));
  record.set("files", std::move(files));
  return json::write(record, json::Style::IndentedHtml);
}

// Loads the marker of `dir`, accepted only as a regular file of at most 1 MiB.
MaybeFailure loadMarker(const std::string& dir, InstalledSkill& marker) {
  std::string path = joinPath(dir, kMarkerName);
  EntryStatus status;
  FsError error;
  if (!statNoFollow(path, status, &error) || status.kind != EntryKind::Regular || status.size > kMarkerLimit) {
    return plainError("缺少有效官方安装标识");
  }
  std::string text;
  if (!readRegularFile(path, kMarkerLimit, text, &error)) return fsFailure(error);
  if (MaybeFailure failure = readMarker(text, marker)) return failure;
  if (marker.package != kSkillPackage || marker.files.empty()) return plainError("安装标识无效");
  return std::nullopt;
}

const std::string* listedDigest(const InstalledSkill& marker, const std::string& rel) {
  for (const auto& [path, digest] : marker.files) {
    if (path == rel) return &digest;
  }
  return nullptr;
}

// The difference that one entry below an installed folder makes, if any;
// listed files with the right content are added to `confirmed`.
MaybeFailure checkEntry(const std::string& dir, const InstalledSkill& marker, const std::string& rel, EntryKind kind,
                        std::set<std::string>& confirmed) {
  if (kind == EntryKind::Directory) {
    bool listedBelow = std::any_of(marker.files.begin(), marker.files.end(),
                                   [&](const auto& file) { return file.first.starts_with(rel + "/"); });
    return listedBelow ? std::nullopt : MaybeFailure(plainError("发现本地新增目录，已保留"));
  }
  if (kind != EntryKind::Regular) return plainError("发现符号链接或特殊文件，已保留");
  if (rel == kMarkerName) return std::nullopt;
  const std::string* digest = listedDigest(marker, rel);
  if (digest == nullptr) return plainError("发现本地新增文件，已保留");
  std::string bytes;
  FsError error;
  if (!readRegularFile(joinPath(dir, rel), SIZE_MAX, bytes, &error)) return fsFailure(error);
  if (sha(bytes) != *digest) return plainError("发现本地修改，已保留");
  confirmed.insert(rel);
  return std::nullopt;
}

// Compares the tree below `dir` with the marker's files; the first difference
// in walk order decides the message.
MaybeFailure compareTree(const std::string& dir, const InstalledSkill& marker) {
  std::set<std::string> confirmed;
  MaybeFailure difference;
  auto visit = [&](const std::string& rel, EntryKind kind) {
    difference = checkEntry(dir, marker, rel, kind, confirmed);
    return !difference;
  };
  FsError error;
  if (!walkTree(dir, visit, &error)) return fsFailure(error);
  if (difference) return difference;
  if (confirmed.size() != marker.files.size()) return plainError("安装文件缺失，已保留目录");
  return std::nullopt;
}

// Fills the staging folder with the Skill's files and its marker, checking the
// bundle bytes once more against the manifest digests.
MaybeFailure stageSkill(const std::string& staging, const SkillSpec& skill, const SkillBundle& bundle) {
  InstalledSkill marker{std::string(kSkillPackage), skill.version, {}};
  std::string prefix = skill.name + "/";
  FsError error;
  for (const auto& [path, digest] : skill.files) {
    std::string rel = path.starts_with(prefix) ? path.substr(prefix.size()) : path;
    std::optional<std::string_view> bytes = bundle(path);
    if (!bytes || sha(*bytes) != digest) return plainError("内置Skill校验失败");
    std::string target = joinPath(staging, rel);
    if (!makeDirectories(parentPath(target), kDirMode, &error)) return fsFailure(error);
    if (!writeWholeFile(target, *bytes, kFileMode, &error)) return fsFailure(error);
    marker.files.emplace_back(rel, digest);
  }
  if (!writeWholeFile(joinPath(staging, kMarkerName), markerText(marker), kFileMode, &error)) return fsFailure(error);
  return std::nullopt;
}

// Swaps the staged folder in for the installed one, keeping the old one under
// a backup name until the new one is in place.
MaybeFailure replaceSkill(const std::string& dest, const std::string& staging, const std::string& target) {
  std::string backup;
  FsError error;
  if (!makeUniqueDirectory(dest, ".velmora-backup-", kDirMode, backup, &error)) return fsFailure(error);
  if (!removeEmptyDirectory(backup, &error)) return fsFailure(error);
  if (!renamePath(target, backup, &error)) return fsFailure(error);
  if (!renamePath(staging, target, &error)) {
    FsError restoreError;
    if (!renamePath(backup, target, &restoreError)) return plainError("更新失败，旧目录保留于" + backup);
    return fsFailure(error);
  }
  if (!removeTree(backup, &error)) return fsFailure(error);
  return std::nullopt;
}

// Removes the staging folder however writeSkill ends; after a successful move
// there is nothing left under its name.
struct StagingCleanup {
  std::string path;
  ~StagingCleanup() {
    FsError ignored;
    removeTree(path, &ignored);
  }
};

}  // namespace

Result<std::string> safeDestination(const std::string& raw) {
  if (raw.empty()) return fail(Code::InvalidArgument, "必须显式提供 --destination <skills目录>");
  std::string absolute;
  FsError error;
  if (!absolutePath(raw, absolute, &error)) return fsFailure(error);
  for (std::string path = absolute;; path = parentPath(path)) {
    EntryStatus status;
    if (!statNoFollow(path, status, &error)) {
      if (!isNotFound(error)) return fsFailure(error);
    } else if (status.kind != EntryKind::Directory) {
      return fail(Code::InvalidArgument, "Skills路径不能经过符号链接或普通文件");
    }
    if (parentPath(path) == path) break;
  }
  return absolute;
}

MaybeFailure verifyInstalled(const std::string& dir) {
  EntryStatus status;
  FsError error;
  if (!statNoFollow(dir, status, &error)) return fsFailure(error);
  if (status.kind != EntryKind::Directory) return plainError("安装目录无效");
  InstalledSkill marker;
  if (MaybeFailure failure = loadMarker(dir, marker)) return failure;
  return compareTree(dir, marker);
}

MaybeFailure writeSkill(const std::string& dest, bool replace, const SkillSpec& skill, const SkillBundle& bundle) {
  std::string staging;
  FsError error;
  if (!makeUniqueDirectory(dest, ".velmora-stage-", kDirMode, staging, &error)) return fsFailure(error);
  StagingCleanup cleanup{staging};
  if (MaybeFailure failure = stageSkill(staging, skill, bundle)) return failure;
  std::string target = joinPath(dest, skill.name);
  if (replace) return replaceSkill(dest, staging, target);
  if (!renamePath(staging, target, &error)) return fsFailure(error);
  return std::nullopt;
}
