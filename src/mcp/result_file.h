#pragma once

#include <string>
#include <string_view>

#include "system/failure.h"

// The files --result-dir keeps: each result over the budget, whole, in a new
// file only its owner can read. They hold service data and are the user's to
// remove.

// The directory made ready at start: created 0700 when it does not exist; a
// symbolic link, anything but a directory, or a directory that others may
// write to is refused. Answers its absolute path.
Result<std::string> readyResultDir(const std::string& dir);

// Writes `bytes` to a new file of an unpredictable name in `dir`, created
// 0600 without following links; answers its path.
Result<std::string> writeResultFile(const std::string& dir, std::string_view bytes);
