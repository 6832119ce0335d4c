#include "system/skill_install.h"

#include <algorithm>

#include "cli/app.h"
#include "cli/handlers.h"
#include "platform/files.h"

namespace {

constexpr std::string_view kLockName = ".velmora-skills.lock";

int showSkill(App& app, const SkillManifest& manifest, const std::string& name) {
  auto skill =
      std::find_if(manifest.skills.begin(), manifest.skills.end(), [&](const SkillSpec& s) { return s.name == name; });
  if (skill == manifest.skills.end()) return app.error(fail(Code::InvalidArgument, "Skill不存在"));
  std::optional<std::string_view> bytes = builtinBundleFile(skill->name + "/SKILL.md");
  if (!bytes) return app.error(plainError("open " + skill->name + "/SKILL.md: file does not exist"));
  return app.finishIo(app.out().write(*bytes));
}

// The Skills the command acts on, sorted by name.
std::vector<SkillSpec> selectSkills(const SkillManifest& manifest, const std::string& name, const std::string& action) {
  std::vector<SkillSpec> selection;
  for (const SkillSpec& skill : manifest.skills) {
    if (name == "all" || name == skill.name || (name.empty() && action == "doctor")) selection.push_back(skill);
  }
  std::sort(selection.begin(), selection.end(), [](const SkillSpec& a, const SkillSpec& b) { return a.name < b.name; });
  return selection;
}

// The Skills --name selects under the safe --destination.
struct SkillTargets {
  std::string destination;
  std::vector<SkillSpec> selection;
};

Result<SkillTargets> skillTargets(const Options& options, const std::string& action) {
  Result<SkillManifest> loaded = builtinSkills();
  if (!loaded.ok()) return loaded.failure();
  Result<std::string> destination = safeDestination(options.value(Flag::Destination));
  if (!destination.ok()) return destination.failure();
  std::vector<SkillSpec> selection = selectSkills(loaded.value(), options.value(Flag::Name), action);
  if (selection.empty()) return fail(Code::InvalidArgument, "--name必须为内置Skill名称或all");
  return SkillTargets{std::move(destination.value()), std::move(selection)};
}

int doctorSkills(App& app, const std::string& dest, const std::vector<SkillSpec>& selection, const Options& options) {
  platform::json::Value rows = platform::json::Value::array();
  bool intact = true;
  for (const SkillSpec& skill : selection) {
    MaybeFailure state = verifyInstalled(platform::joinPath(dest, skill.name));
    intact = intact && !state;
    platform::json::Value row = platform::json::Value::object();
    row.set("name", platform::json::Value::string(skill.name));
    row.set("state", platform::json::Value::string(state ? state->message : "OK"));
    rows.push(std::move(row));
  }
  platform::json::Value report = platform::json::Value::object();
  report.set("rows", std::move(rows));
  int code = app.result(report, std::nullopt, options.output);
  return code == 0 && !intact ? exitCode(failureCode(Code::LocalModification).exit) : code;
}

// Refuses the whole command before anything changes when any target is not
// in the state the action needs.
MaybeFailure precheck(const std::string& action, const std::string& dest, const std::vector<SkillSpec>& selection) {
  for (const SkillSpec& skill : selection) {
    std::string target = platform::joinPath(dest, skill.name);
    if (action == "install") {
      platform::EntryStatus status;
      platform::FsError error;
      if (platform::statNoFollow(target, status, &error) || !platform::isNotFound(error)) {
        return fail(Code::LocalModification, "目标目录已存在；安装不会覆盖，请使用update并检查修改");
      }
    } else if (MaybeFailure state = verifyInstalled(target)) {
      return fail(Code::LocalModification, skill.name + ": " + state->message);
    }
  }
  return std::nullopt;
}

MaybeFailure act(const std::string& action, const std::string& dest, const SkillSpec& skill) {
  if (action != "remove") return writeSkill(dest, action == "update", skill);
  platform::FsError error;
  if (!platform::removeTree(platform::joinPath(dest, skill.name), &error)) return plainError(error.text);
  return std::nullopt;
}

// Removes the lock file on every way out once it has been taken.
struct LockRelease {
  std::string path;
  ~LockRelease() {
    platform::FsError ignored;
    platform::removeFile(path, &ignored);
  }
};

int changeSkills(const CommandContext& call, const std::string& action) {
  App& app = call.app;
  Result<SkillTargets> targets = skillTargets(call.options, action);
  if (!targets.ok()) return app.error(targets.failure());
  const std::string& dest = targets.value().destination;
  const std::vector<SkillSpec>& selection = targets.value().selection;
  platform::FsError error;
  if (!platform::makeDirectories(dest, 0700, &error)) return app.error(plainError(error.text));
  std::string lock = platform::joinPath(dest, kLockName);
  if (!platform::createExclusiveFile(lock, 0600, &error)) {
    return app.error(fail(Code::StateConflict, "Skills目录已有操作或残留锁，请先核对"));
  }
  LockRelease release{lock};
  if (MaybeFailure refusal = precheck(action, dest, selection)) return app.error(*refusal);
  platform::json::Value rows = platform::json::Value::array();
  for (const SkillSpec& skill : selection) {
    if (MaybeFailure failure = act(action, dest, skill)) {
      platform::json::Value meta = platform::json::Value::object();
      meta.set("completed", std::move(rows));
      return app.error(*failure, meta);
    }
    platform::json::Value row = platform::json::Value::object();
    row.set("action", platform::json::Value::string(action));
    row.set("name", platform::json::Value::string(skill.name));
    row.set("version", platform::json::Value::string(skill.version));
    rows.push(std::move(row));
  }
  platform::json::Value outcome = platform::json::Value::object();
  outcome.set("destination", platform::json::Value::string(dest));
  outcome.set("rows", std::move(rows));
  outcome.set("source", platform::json::Value::string("builtin"));
  return app.result(outcome, std::nullopt, call.options.output);
}

}  // namespace

int skillList(const CommandContext& call) {
  Result<SkillManifest> loaded = builtinSkills();
  if (!loaded.ok()) return call.app.error(loaded.failure());
  return call.app.result(manifestRecord(loaded.value()), std::nullopt, call.options.output);
}

int skillShow(const CommandContext& call) {
  Result<SkillManifest> loaded = builtinSkills();
  if (!loaded.ok()) return call.app.error(loaded.failure());
  return showSkill(call.app, loaded.value(), call.options.value(Flag::Name));
}

int skillInstall(const CommandContext& call) { return changeSkills(call, "install"); }
int skillUpdate(const CommandContext& call) { return changeSkills(call, "update"); }
int skillRemove(const CommandContext& call) { return changeSkills(call, "remove"); }

int skillDoctor(const CommandContext& call) {
  Result<SkillTargets> targets = skillTargets(call.options, "doctor");
  if (!targets.ok()) return call.app.error(targets.failure());
  return doctorSkills(call.app, targets.value().destination, targets.value().selection, call.options);
}

// `skill` alone or with more than one word is refused at once; one word no
// row has only once the bundle has been read.
int skillUnknown(const CommandContext& call) {
  if (call.words.size() != 2) {
    return call.app.error(fail(Code::InvalidArgument, "skill需要list/show/install/update/remove/doctor"));
  }
  Result<SkillManifest> loaded = builtinSkills();
  if (!loaded.ok()) return call.app.error(loaded.failure());
  return call.app.error(fail(Code::InvalidArgument, "Skill操作不存在"));
}
