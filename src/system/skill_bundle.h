#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/failure.h"
#include "platform/json_value.h"

// The package name of the Skill bundle, also written into every install marker.
inline constexpr std::string_view kSkillPackage = "velmora-skills";

// One Skill as the bundle's manifest lists it.
struct SkillSpec {
  std::string name;
  std::string version;
  std::vector<std::string> operations;
  // Bundle path ("velmora-data/SKILL.md") to the SHA-256 digest of its bytes.
  std::vector<std::pair<std::string, std::string>> files;
};

// The manifest of the Skill bundle, with the members the program uses.
struct SkillManifest {
  std::string package;
  std::string version;
  std::string minCliVersion;
  std::vector<SkillSpec> skills;
};

// Reads a file of a Skill bundle by its slash-separated relative path; nothing
// when the path names no file.
using SkillBundle = std::function<std::optional<std::string_view>(std::string_view path)>;

// The bundle compiled into the program.
std::optional<std::string_view> builtinBundleFile(std::string_view path);

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha(std::string_view bytes);

// Loads the bundle's manifest and checks it against the bundle's files and the
// operation catalog. Errors are plain errors.
Result<SkillManifest> builtinSkills(const SkillBundle& bundle = builtinBundleFile);

// The manifest as printed by `skill list`: four members in fixed order.
platform::json::Value manifestRecord(const SkillManifest& manifest);
