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
  std::string Name;
  std::string Version;
  std::vector<std::string> Operations;
  // Bundle path ("velmora-data/SKILL.md") to the SHA-256 digest of its bytes.
  std::vector<std::pair<std::string, std::string>> Files;
};

// The manifest of the Skill bundle, with the members the program uses.
struct skillManifest {
  std::string Package;
  std::string Version;
  std::string MinCliVersion;
  std::vector<SkillSpec> Skills;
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
MaybeFailure builtinSkills(skillManifest& out, const SkillBundle& bundle = builtinBundleFile);

// The manifest as printed by `skill list`: four members in fixed order.
json::Value manifestRecord(const skillManifest& manifest);
