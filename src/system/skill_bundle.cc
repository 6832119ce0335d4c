/*
 * Loads a Skill bundle's manifest and checks it, reading every file through a SkillBundle lookup
 * so callers can pass the embedded bundle or another source. builtinSkills fetches manifest.json
 * and decodes it through readManifest and readSpec. It then requires exact matches for the package
 * and minimum CLI version, and runs checkSkill on each Skill in manifest order, stopping at the
 * first failure. manifestRecord turns a loaded manifest back into JSON, and sha is the digest
 * compared here and by the installer.
 */
#include <set>

#include "system/catalog.h"
#include "system/embedded.h"
#include "system/json_message.h"
#include "system/names.h"
#include "system/settings.h"
#include "system/skill_bundle.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/json_fields.h"

namespace {

// The manifest's failures are plain errors that carry the reader's wording.
Failure manifestError(const platform::json::ReadError& err) { return plainError(jsonMessage(err)); }

// A null entry yields a default spec whose empty name is then judged in builtinSkills; any other
// non-object is a wrong-type error at offset 0 naming "skills".
MaybeFailure readSpec(const platform::json::Value& value, SkillSpec& spec) {
  if (value.isNull()) return std::nullopt;
  if (!value.isObject()) return manifestError({platform::json::ReadFailure::WrongType, 0, "skills"});
  platform::json::ReadError err;
  if (!platform::json::readField(value, "name", spec.name, &err)) return manifestError(err);
  if (!platform::json::readField(value, "version", spec.version, &err)) return manifestError(err);
  if (!platform::json::readField(value, "requiredOperations", spec.operations, &err)) return manifestError(err);
  if (!platform::json::readField(value, "files", spec.files, &err)) return manifestError(err);
  return std::nullopt;
}

MaybeFailure readManifest(std::string_view text, SkillManifest& out) {
  platform::json::Value value;
  platform::json::ReadError err;
  if (!platform::json::decode(text, value, &err)) return manifestError(err);
  // JSON null gives an empty manifest without error; its empty package then fails the check in
  // builtinSkills.
  if (value.isNull()) return std::nullopt;
  if (!value.isObject()) return plainError("JSON值类型错误");
  if (!platform::json::readField(value, "package", out.package, &err)) return manifestError(err);
  if (!platform::json::readField(value, "version", out.version, &err)) return manifestError(err);
  if (!platform::json::readField(value, "minCliVersion", out.minCliVersion, &err)) return manifestError(err);
  const platform::json::Value* skills = value.find("skills");
  // An absent or null skills member gives a manifest with no Skills.
  if (skills == nullptr || skills->isNull()) return std::nullopt;
  if (!skills->isArray()) return manifestError({platform::json::ReadFailure::WrongType, 0, "skills"});
  for (const platform::json::Value& item : skills->items()) {
    SkillSpec spec;
    if (MaybeFailure m = readSpec(item, spec)) return m;
    out.skills.push_back(std::move(spec));
  }
  return std::nullopt;
}

bool validSkillName(std::string_view name) { return isNameOf(name, 1, 64); }

// A file must lie in its own Skill's folder under a path that is already
// clean; a name never starts with "/", so the prefix also keeps it relative.
bool validSkillPath(const std::string& path, const std::string& name) {
  // The path must already be in the form cleanPath returns and must contain no backslash; with
  // name "docs", "docs/a.md" passes while "docs" or "docsx/a.md" fail the prefix test.
  return platform::cleanPath(path) == path && path.starts_with(name + "/") && path.find('\\') == std::string::npos;
}

// Operations are checked before files; each listed file must be in the bundle, and its lower-case
// hex digest must equal the manifest's string.
MaybeFailure checkSkill(const SkillSpec& skill, const SkillBundle& bundle) {
  for (const std::string& required : skill.operations) {
    const Operation* operation = findOperation(required);
    if (!operation || !operation->enabled) return plainError("Skill依赖未启用操作");
  }
  for (const auto& [path, digest] : skill.files) {
    if (!validSkillPath(path, skill.name)) return plainError("Skill路径无效");
    std::optional<std::string_view> bytes = bundle(path);
    if (!bytes || sha(*bytes) != digest) return plainError("Skill校验失败");
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> builtinBundleFile(std::string_view path) {
  return embeddedFile("skills/" + std::string(path));
}

std::string sha(std::string_view bytes) { return platform::sha256Hex(bytes); }

Result<SkillManifest> builtinSkills(const SkillBundle& bundle) {
  std::optional<std::string_view> text = bundle("manifest.json");
  if (!text) return plainError("open manifest.json: file does not exist");
  SkillManifest manifest;
  if (MaybeFailure m = readManifest(*text, manifest)) return *m;
  // These are exact string matches, not version ordering: a bundle made for any other CLI version
  // is refused.
  if (manifest.package != kSkillPackage || manifest.minCliVersion != kVersion) {
    return plainError("Skill包版本不兼容");
  }
  std::set<std::string> seen;
  for (const SkillSpec& skill : manifest.skills) {
    // insert(...).second is false for a repeat, so a duplicate name gets the same error as a
    // malformed one.
    if (!validSkillName(skill.name) || !seen.insert(skill.name).second) return plainError("Skill名称无效");
    if (MaybeFailure failure = checkSkill(skill, bundle)) return *failure;
  }
  return manifest;
}

platform::json::Value manifestRecord(const SkillManifest& manifest) {
  platform::json::Value skills = platform::json::Value::array();
  for (const SkillSpec& skill : manifest.skills) {
    platform::json::Value operations = platform::json::Value::array();
    for (const std::string& op : skill.operations) operations.push(platform::json::Value::string(op));
    platform::json::Value files = platform::json::Value::object();
    // files is an object, not a record, so its members are not kept in manifest order and a path
    // listed twice becomes one member.
    for (const auto& [path, digest] : skill.files) files.set(path, platform::json::Value::string(digest));
    platform::json::Value entry = platform::json::Value::record();
    entry.set("name", platform::json::Value::string(skill.name));
    entry.set("version", platform::json::Value::string(skill.version));
    entry.set("requiredOperations", std::move(operations));
    entry.set("files", std::move(files));
    skills.push(std::move(entry));
  }
  platform::json::Value record = platform::json::Value::record();
  record.set("package", platform::json::Value::string(manifest.package));
  record.set("version", platform::json::Value::string(manifest.version));
  record.set("minCliVersion", platform::json::Value::string(manifest.minCliVersion));
  record.set("skills", std::move(skills));
  return record;
}
