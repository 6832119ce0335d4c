/*
 * Locates, reads, validates and rewrites the configuration file, which holds profiles but never a
 * credential. loadConfig refuses anything but a private regular file of at most kMaxConfigBytes
 * and decodes its members, regardless of letter case, over the defaults. updateConfig serialises
 * writers with a lock file beside it and reloads under that lock. It then applies the change and
 * passes the encoded result to replaceFile, which swaps in a fresh temporary file by rename.
 * validatedProfile produces the normalised base URL and tenant that sameService then compares as
 * plain text.
 */
#include "system/config.h"

#include <cerrno>

#include "system/json_message.h"
#include "system/names.h"
#include "system/settings.h"
#include "platform/files.h"
#include "platform/json_reader.h"
#include "platform/json_writer.h"
#include "platform/url.h"

namespace {

// 1 MiB. loadConfig reads one byte more than this, so a larger file shows up as too large rather
// than being cut short.
constexpr std::size_t kMaxConfigBytes = 1048576;

// Member names of the file match without regard to letter case; `lower` is
// the name in lower case.
bool sameMemberName(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // ORing with 0x20 lowers only ASCII A-Z, so "BaseURL" matches "baseurl". `lower` must already
    // be lower case.
    if ((c >= 'A' && c <= 'Z' ? char(c | 0x20) : c) != lower[i]) return false;
  }
  return true;
}

// A text member read over its field: null keeps the field.
MaybeFailure readText(const platform::json::Value& value, std::string_view name, std::string& field) {
  if (value.isNull()) return std::nullopt;
  if (!value.isString()) return plainError("member " + std::string(name) + " is not a string");
  field = value.text();
  return std::nullopt;
}

MaybeFailure decodeProfile(const platform::json::Value& value, Profile& profile) {
  // Reset first: a null profile, or one with only unknown members, decodes with every field empty.
  profile = Profile{};
  if (value.isNull()) return std::nullopt;
  if (!value.isObject()) return plainError("a profile is not an object");
  for (const platform::json::Member& m : value.members()) {
    std::string* field = sameMemberName(m.first, "baseurl")    ? &profile.baseUrl
                         : sameMemberName(m.first, "tenant")   ? &profile.tenant
                         : sameMemberName(m.first, "authtype") ? &profile.credentialType
                         : sameMemberName(m.first, "teamid")   ? &profile.teamId
                                                               : nullptr;
    // Unknown members are skipped, not refused. A repeated member overwrites the earlier one
    // unless its value is null.
    if (field == nullptr) continue;
    if (MaybeFailure e = readText(m.second, m.first, *field)) return e;
  }
  return std::nullopt;
}

// Each member is decoded over what is there, in text order, so the last of
// repeated members wins and profiles of repeated "profiles" members add up;
// "profiles": null empties them.
MaybeFailure decodeConfig(std::string_view text, Config& config) {
  platform::json::Value root;
  platform::json::ReadError err;
  if (!platform::json::decode(text, root, platform::json::ReadOptions{.strict = false, .maxDepth = 1000}, &err))
    return plainError(jsonMessage(err));
  // A file holding only null leaves the caller's Config untouched, so loadConfig answers the
  // defaults with active "default".
  if (root.isNull()) return std::nullopt;
  if (!root.isObject()) return plainError("the configuration is not an object");
  for (const platform::json::Member& m : root.members()) {
    if (sameMemberName(m.first, "active")) {
      if (MaybeFailure e = readText(m.second, m.first, config.active)) return e;
    } else if (sameMemberName(m.first, "profiles")) {
      if (m.second.isNull()) {
        config.profiles.clear();
        continue;
      }
      if (!m.second.isObject()) return plainError("member profiles is not an object");
      for (const platform::json::Member& entry : m.second.members()) {
        Profile profile;
        if (MaybeFailure e = decodeProfile(entry.second, profile)) return e;
        // A later profile of the same name, in the same or a later "profiles" member, replaces the
        // earlier one whole.
        config.profiles.insert_or_assign(entry.first, std::move(profile));
      }
    }
  }
  return std::nullopt;
}

std::string encodeConfig(const Config& config) {
  platform::json::Value profiles = platform::json::Value::object();
  for (const auto& [name, profile] : config.profiles) {
    platform::json::Value entry = platform::json::Value::record();
    entry.set("baseUrl", platform::json::Value::string(profile.baseUrl));
    entry.set("tenant", platform::json::Value::string(profile.tenant));
    // baseUrl, tenant and active are always written. An empty type or team is left out, and
    // decodeProfile reads an absent member back as empty, so a save and reload keeps every field.
    if (!profile.credentialType.empty()) entry.set("authType", platform::json::Value::string(profile.credentialType));
    if (!profile.teamId.empty()) entry.set("teamId", platform::json::Value::string(profile.teamId));
    profiles.set(name, std::move(entry));
  }
  platform::json::Value root = platform::json::Value::record();
  root.set("active", platform::json::Value::string(config.active));
  root.set("profiles", std::move(profiles));
  return platform::json::write(root, platform::json::Style::IndentedHtml);
}

// A holder may write the file, run a commit step and undo it: at most three
// credential-store calls of up to kStoreDeadline each (a login's step stores
// the new credential; its undo puts the old one back and, should that fail,
// clears the new one). Waiting longer than that means something is stuck.
constexpr std::chrono::milliseconds kLockWait = 3 * kStoreDeadline + std::chrono::seconds(5);

constexpr const char* kTempPrefix = ".config-";

// The configuration directory, created private when missing; one that is not
// a directory of its own (a symbolic link, say) is refused.
MaybeFailure privateDirectory(const std::string& dir) {
  platform::FsError e;
  if (!platform::makeDirectories(dir, 0700, &e)) return localFailure(causeOfError(e.number), dir, e.text);
  platform::EntryStatus status;
  // statNoFollow reports a symbolic link as a link rather than as its target, so a link to a
  // directory is refused as well.
  if (!platform::statNoFollow(dir, status, &e)) return localFailure(causeOfError(e.number), dir, e.text);
  if (status.kind != platform::EntryKind::Directory) {
    return localFailure(LocalCause::ConfigInvalid, dir, "configuration directory " + dir + " is not a directory");
  }
  return std::nullopt;
}

// The bytes go to a fresh file beside the target, which then replaces it
// whole; the temporary file never outlives a failure. A full or read-only
// disk fails before the step runs.
MaybeFailure replaceFile(const std::string& path, const std::string& bytes, const ConfigCommitStep& step) {
  // The temporary file is made in the target's own directory because rename replaces a file only
  // within one file system.
  platform::TempFile temp;
  platform::FsError e;
  if (!platform::createTempFile(platform::parentPath(path), kTempPrefix, temp, &e))
    return localFailure(causeOfError(e.number), path, e.text);
  MaybeFailure failure;
  // 0600 matches what loadConfig demands; any group or other bit would get the file refused on the
  // next read.
  if (!platform::writeSyncClose(temp, 0600, bytes, &e)) failure = localFailure(causeOfError(e.number), path, e.text);
  // The step runs only once the bytes are written and synced. undo runs only when the step
  // succeeded and the rename then failed; a failing step is not undone here.
  if (!failure && step.run) failure = step.run();
  if (!failure && !platform::renamePath(temp.path, path, &e)) {
    failure = localFailure(causeOfError(e.number), path, e.text);
    if (step.undo) step.undo();
  }
  if (!failure) return std::nullopt;
  platform::FsError ignored;
  // After a success the temporary file has become the target, so only a failure removes it. A
  // failed removal does not change which failure is returned.
  platform::removeFile(temp.path, &ignored);
  return failure;
}

}  // namespace

Result<std::string> configPath(const Environment& env) {
  std::string dir = env.configDir;
  // configDir is taken as given. Otherwise XDG_CONFIG_HOME is used, which must be absolute, or
  // else HOME plus ".config". Example: with only HOME=/home/u set, the path is /home/u/.config,
  // then the fixed subdirectory, then config.json.
  if (dir.empty()) {
    std::string base = env.xdgConfigHome;
    if (!base.empty() && base[0] != '/') return plainError("XDG_CONFIG_HOME is a relative path");
    if (base.empty()) {
      if (env.home.empty()) return plainError("neither XDG_CONFIG_HOME nor HOME is set");
      base = env.home + "/.config";
    }
    dir = platform::joinPath(base, "velmora");
  }
  return platform::cleanPath(platform::joinPath(dir, "config.json"));
}

Result<Config> loadConfig(const Environment& env) {
  Result<std::string> where = configPath(env);
  if (!where.ok()) return where.failure();
  const std::string& path = where.value();
  platform::EntryStatus status;
  platform::FsError error;
  if (!platform::statNoFollow(path, status, &error)) {
    // Only a missing file gives the defaults; any other stat error is a failure.
    if (!platform::isNotFound(error)) return localFailure(causeOfError(error.number), path, error.text);
    return Config{};
  }
  if (status.kind != platform::EntryKind::Regular)
    return localFailure(LocalCause::ConfigInvalid, path, "not a regular file");
  // 077 masks the group and other bits: mode 0600 passes, while 0640 or 0644 is refused.
  if ((status.permissions & 077) != 0) return localFailure(LocalCause::Permission, path, "open to group or others");
  std::string text;
  // With a limit of kMaxConfigBytes + 1, a 1048576-byte file is read whole and accepted. A bigger
  // one yields 1048577 bytes and fails the size check.
  if (!platform::readRegularFile(path, kMaxConfigBytes + 1, text, &error)) {
    return localFailure(causeOfError(error.number), path, error.text);
  }
  if (text.size() > kMaxConfigBytes) return localFailure(LocalCause::ConfigTooLarge, path, "larger than 1 MiB");
  Config loaded;
  if (MaybeFailure e = decodeConfig(text, loaded)) return localFailure(LocalCause::ConfigInvalid, path, e->message);
  return loaded;
}

MaybeFailure updateConfig(const Environment& env, const ConfigChange& change, const ConfigCommitStep& step) {
  Result<std::string> path = configPath(env);
  if (!path.ok()) return path.failure();
  std::string dir = platform::parentPath(path.value());
  // The directory must exist before the lock file can be made in it. The file is loaded only once
  // the lock is held, so the change applies to whatever the last writer saved.
  if (MaybeFailure failure = privateDirectory(dir)) return failure;
  platform::FileLock lock;
  platform::FsError e;
  std::string lockPath = platform::joinPath(dir, ".config.lock");
  if (!lock.lock(lockPath, 0600, kLockWait, &e)) {
    // Still held by another process when the wait ran out.
    LocalCause cause = e.number == EWOULDBLOCK ? LocalCause::LockBusy : causeOfError(e.number);
    return localFailure(cause, lockPath, e.text);
  }
  // What is left of a writer killed mid-save; one that cannot be removed
  // stops no save.
  platform::FsError ignored;
  // Temporary files share kTempPrefix, so those left by a writer killed between create and rename
  // are cleared here under the lock, where no live writer can own one.
  platform::removeTempFiles(dir, kTempPrefix, &ignored);
  Result<Config> config = loadConfig(env);
  if (!config.ok()) return config.failure();
  if (MaybeFailure failure = change(config.value())) return failure;
  return replaceFile(path.value(), encodeConfig(config.value()), step);
}

bool validProfileName(std::string_view name) { return isNameOf(name, 1, 64); }

bool validTeamId(std::string_view team) {
  // Example: "42" passes. "", "0", "042" and any 20-digit text fail this check, and "4a" fails in
  // the loop.
  if (team.empty() || team.size() > 19 || team[0] < '1' || team[0] > '9') return false;
  for (char c : team) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Result<std::string> profileName(const Options& options, const Config& config) {
  std::string chosen = options.value(Flag::Profile);
  if (chosen.empty()) chosen = config.active;
  if (chosen.empty()) chosen = "default";
  if (!validProfileName(chosen)) return fail(Code::InvalidArgument, "profile名称无效");
  return chosen;
}

Result<Profile> validatedProfile(const std::string& baseUrl, const std::string& tenant) {
  std::optional<platform::url::Url> u = platform::url::parse(baseUrl);
  if (!u || u->host.empty() || u->hasUser || !u->query.empty() || !u->fragment.empty() || !u->opaque.empty()) {
    return fail(Code::InvalidArgument, "服务地址必须是无凭据、查询和片段的绝对URL");
  }
  // A path that contains '%' once escaped is refused, and so is any decoded path containing ".."
  // or "//".
  if (platform::url::escapedPath(*u).find('%') != std::string::npos || u->path.find("..") != std::string::npos ||
      u->path.find("//") != std::string::npos) {
    return fail(Code::InvalidArgument, "服务地址路径无效");
  }
  if (!isNameOf(tenant, 1, 100)) return fail(Code::InvalidArgument, "tenant必须为有效租户code");
  std::string path = u->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::string host = platform::url::lowerHost(u->host);
  std::string normalised = u->scheme + "://" + platform::url::escapedHost(host) + path;
  bool allowed = u->scheme == "https";
  if (u->scheme == "http") {
    std::string name = platform::url::hostName(host);
    allowed = name == "localhost" || platform::url::isLoopbackAddress(name) || normalised == kDefaultBaseUrl;
  }
  if (!allowed) return fail(Code::InvalidArgument, "远端服务必须使用HTTPS；HTTP仅允许默认发布地址或本机回环地址");
  // Type and team are left empty, which credentialType reads as a personal access key.
  return Profile{normalised, tenant, "", ""};
}

std::string configuredBaseUrl(const Environment& env) {
  return env.apiUrl.empty() ? std::string(kDefaultBaseUrl) : env.apiUrl;
}

std::string configuredTenant(const Environment& env) {
  return env.tenant.empty() ? std::string(kDefaultTenant) : env.tenant;
}

bool sameService(const Profile& a, const Profile& b) { return a.baseUrl == b.baseUrl && a.tenant == b.tenant; }
