#pragma once

#include <string>

#include "system/failure.h"
#include "system/skill_bundle.h"

// The absolute, cleaned destination, refused when any existing part of it is a
// symbolic link or not a directory.
Result<std::string> safeDestination(const std::string& raw);

// Nothing when the installed Skill folder `dir` is exactly what was written
// there; otherwise a plain error whose text names the difference.
MaybeFailure verifyInstalled(const std::string& dir);

// Writes the Skill into `dest` through a staging folder moved into place; with
// `replace` the installed folder is swapped out and removed afterwards.
MaybeFailure writeSkill(const std::string& dest, bool replace, const SkillSpec& skill,
                        const SkillBundle& bundle = builtinBundleFile);
