/*
 * Installs a Skill's files into a destination folder and checks an installed Skill folder against
 * what was written there. writeSkill fills a uniquely named staging folder inside the destination
 * through stageSkill, which writes each file and then an install marker mapping each path to its
 * digest. The staging folder is then moved into place by rename, or through replaceSkill when the
 * old folder is swapped out. verifyInstalled reads that marker with loadMarker and walks the
 * folder with compareTree, reporting the first extra, changed, linked or missing entry.
 */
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
// 1 << 20 bytes, so 1 MiB; used both for the stat check and as the read limit.
constexpr std::uint64_t kMarkerLimit = 1 << 20;
constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

Failure fsFailure(const platform::FsError& error) { return localFailure(causeOfError(error.number), "", error.text); }

// A JSON null marker gives an empty InstalledSkill without error; loadMarker then refuses it
// because its package does not match.
MaybeFailure readMarker(std::string_view text, InstalledSkill& out) {
  platform::json::Value value;
  platform::json::ReadError err;
  if (!platform::json::decode(text, value, &err)) return plainError(jsonMessage(err));
  if (value.isNull()) return std::nullopt;
  if (!value.isObject()) return plainError("JSON值类型错误");
  if (!platform::json::readField(value, "package", out.package, &err)) return plainError(jsonMessage(err));
  if (!platform::json::readField(value, "version", out.version, &err)) return plainError(jsonMessage(err));
  if (!platform::json::readField(value, "files", out.files, &err)) return plainError(jsonMessage(err));
  return std::nullopt;
}

std::string markerText(const InstalledSkill& marker) {
  platform::json::Value files = platform::json::Value::object();
  for (const auto& [rel, digest] : marker.files) files.set(rel, platform::json::Value::string(digest));
  platform::json::Value record = platform::json::Value::record();
  record.set("package", platform::json::Value::string(marker.package));
  record.set("version", platform::json::Value::string(marker.version));
  record.set("files", std::move(files));
  return platform::json::write(record, platform::json::Style::IndentedHtml);
}

// Loads the marker of `dir`, accepted only as a regular file of at most 1 MiB.
MaybeFailure loadMarker(const std::string& dir, InstalledSkill& marker) {
  std::string path = platform::joinPath(dir, kMarkerName);
  platform::EntryStatus status;
  platform::FsError error;
  // statNoFollow means a symbolic link in the marker's place is refused, not followed, and the
  // size is checked before any read.
  if (!platform::statNoFollow(path, status, &error) || status.kind != platform::EntryKind::Regular ||
      status.size > kMarkerLimit) {
    return plainError("缺少有效官方安装标识");
  }
  std::string text;
  if (!platform::readRegularFile(path, kMarkerLimit, text, &error)) return fsFailure(error);
  if (MaybeFailure failure = readMarker(text, marker)) return failure;
  // An empty file list is refused, so a folder holding only a marker never passes as an install.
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
MaybeFailure checkEntry(const std::string& dir, const InstalledSkill& marker, const std::string& rel,
                        platform::EntryKind kind, std::set<std::string>& confirmed) {
  // A directory passes only when a listed file lies below it: with "ref/a.md" listed, "ref"
  // passes, while an empty or unlisted folder is reported as added.
  if (kind == platform::EntryKind::Directory) {
    bool listedBelow = std::any_of(marker.files.begin(), marker.files.end(),
                                   [&](const auto& file) { return file.first.starts_with(rel + "/"); });
    return listedBelow ? std::nullopt : MaybeFailure(plainError("发现本地新增目录，已保留"));
  }
  if (kind != platform::EntryKind::Regular) return plainError("发现符号链接或特殊文件，已保留");
  if (rel == kMarkerName) return std::nullopt;
  const std::string* digest = listedDigest(marker, rel);
  if (digest == nullptr) return plainError("发现本地新增文件，已保留");
  std::string bytes;
  platform::FsError error;
  if (!platform::readRegularFile(platform::joinPath(dir, rel), SIZE_MAX, bytes, &error)) return fsFailure(error);
  if (sha(bytes) != *digest) return plainError("发现本地修改，已保留");
  confirmed.insert(rel);
  return std::nullopt;
}

// Compares the tree below `dir` with the marker's files; the first difference
// in walk order decides the message.
MaybeFailure compareTree(const std::string& dir, const InstalledSkill& marker) {
  std::set<std::string> confirmed;
  MaybeFailure difference;
  // Returning false stops the walk at the first difference, which is kept in difference.
  auto visit = [&](const std::string& rel, platform::EntryKind kind) {
    difference = checkEntry(dir, marker, rel, kind, confirmed);
    return !difference;
  };
  platform::FsError error;
  if (!platform::walkTree(dir, visit, &error)) return fsFailure(error);
  if (difference) return difference;
  // Each listed file found intact is in confirmed once, so a smaller count means one is missing:
  // three listed and one deleted gives 2 against 3.
  if (confirmed.size() != marker.files.size()) return plainError("安装文件缺失，已保留目录");
  return std::nullopt;
}

// Fills the staging folder with the Skill's files and its marker, checking the
// bundle bytes once more against the manifest digests.
MaybeFailure stageSkill(const std::string& staging, const SkillSpec& skill, const SkillBundle& bundle) {
  InstalledSkill marker{std::string(kSkillPackage), skill.version, {}};
  std::string prefix = skill.name + "/";
  platform::FsError error;
  for (const auto& [path, digest] : skill.files) {
    // Files are written inside the Skill folder, so the name prefix is stripped: for Skill "docs",
    // "docs/ref/a.md" becomes "ref/a.md"; a path without the prefix is kept whole.
    std::string rel = path.starts_with(prefix) ? path.substr(prefix.size()) : path;
    std::optional<std::string_view> bytes = bundle(path);
    // The bundle is read afresh here, so its bytes are checked again before they are written.
    if (!bytes || sha(*bytes) != digest) return plainError("内置Skill校验失败");
    std::string target = platform::joinPath(staging, rel);
    if (!platform::makeDirectories(platform::parentPath(target), kDirMode, &error)) return fsFailure(error);
    if (!platform::writeWholeFile(target, *bytes, kFileMode, &error)) return fsFailure(error);
    marker.files.emplace_back(rel, digest);
  }
  // Written after every file, so the marker lists exactly what was staged.
  if (!platform::writeWholeFile(platform::joinPath(staging, kMarkerName), markerText(marker), kFileMode, &error))
    return fsFailure(error);
  return std::nullopt;
}

// Swaps the staged folder in for the installed one, keeping the old one under
// a backup name until the new one is in place.
MaybeFailure replaceSkill(const std::string& dest, const std::string& staging, const std::string& target) {
  std::string backup;
  platform::FsError error;
  // Creating and then removing an empty directory reserves a unique name in dest for the old
  // folder.
  if (!platform::makeUniqueDirectory(dest, ".velmora-backup-", kDirMode, backup, &error)) return fsFailure(error);
  if (!platform::removeEmptyDirectory(backup, &error)) return fsFailure(error);
  // An existing Skill folder is required: without one this rename fails before anything is moved.
  if (!platform::renamePath(target, backup, &error)) return fsFailure(error);
  if (!platform::renamePath(staging, target, &error)) {
    platform::FsError restoreError;
    // When the new folder cannot be moved in, the old one is moved back; if that also fails, the
    // error names the backup path holding it.
    if (!platform::renamePath(backup, target, &restoreError)) return plainError("更新失败，旧目录保留于" + backup);
    return fsFailure(error);
  }
  // A failure here is returned although the new folder is already in place; the old one stays
  // under the backup name.
  if (!platform::removeTree(backup, &error)) return fsFailure(error);
  return std::nullopt;
}

// Removes the staging folder however writeSkill ends; after a successful move
// there is nothing left under its name.
struct StagingCleanup {
  std::string path;
  ~StagingCleanup() {
    platform::FsError ignored;
    platform::removeTree(path, &ignored);
  }
};

}  // namespace

Result<std::string> safeDestination(const std::string& raw) {
  if (raw.empty()) return fail(Code::InvalidArgument, "必须显式提供 --destination <skills目录>");
  std::string absolute;
  platform::FsError error;
  if (!platform::absolutePath(raw, absolute, &error)) return fsFailure(error);
  // Checks the path and each ancestor up to the root without following links: for "/a/b/c" it
  // stats "/a/b/c", "/a/b", "/a" and "/". Parts not yet present are skipped, and any other stat
  // failure ends the call.
  for (std::string path = absolute;; path = platform::parentPath(path)) {
    platform::EntryStatus status;
    if (!platform::statNoFollow(path, status, &error)) {
      if (!platform::isNotFound(error)) return fsFailure(error);
    } else if (status.kind != platform::EntryKind::Directory) {
      return fail(Code::InvalidArgument, "Skills路径不能经过符号链接或普通文件");
    }
    if (platform::parentPath(path) == path) break;
  }
  return absolute;
}

MaybeFailure verifyInstalled(const std::string& dir) {
  platform::EntryStatus status;
  platform::FsError error;
  if (!platform::statNoFollow(dir, status, &error)) return fsFailure(error);
  if (status.kind != platform::EntryKind::Directory) return plainError("安装目录无效");
  InstalledSkill marker;
  if (MaybeFailure failure = loadMarker(dir, marker)) return failure;
  return compareTree(dir, marker);
}

MaybeFailure writeSkill(const std::string& dest, bool replace, const SkillSpec& skill, const SkillBundle& bundle) {
  std::string staging;
  platform::FsError error;
  // Staging lies inside dest, so the final rename only moves a folder within that directory.
  if (!platform::makeUniqueDirectory(dest, ".velmora-stage-", kDirMode, staging, &error)) return fsFailure(error);
  // Declared as soon as staging exists, so every later return removes whatever is left under its
  // name.
  StagingCleanup cleanup{staging};
  if (MaybeFailure failure = stageSkill(staging, skill, bundle)) return failure;
  std::string target = platform::joinPath(dest, skill.name);
  if (replace) return replaceSkill(dest, staging, target);
  if (!platform::renamePath(staging, target, &error)) return fsFailure(error);
  return std::nullopt;
}
