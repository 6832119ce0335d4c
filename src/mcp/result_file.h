#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "system/failure.h"

// The files --result-dir keeps: each result over the budget, whole, in a new
// file only its owner can read. They hold service data and are the user's to
// remove.

// The directory made ready at start: created 0700 when it does not exist; a
// symbolic link, anything but a directory, or a directory that others may
// write to is refused. Answers it held open, by its absolute path.
Result<platform::OpenDirectory> readyResultDir(const std::string& dir);

// Writes `bytes` to a new file of an unpredictable name in `dir`, created
// 0600 without following links, and answers its path; a failure's message
// says why the result could not be kept. Nothing is written once `dir` has
// become unsafe (its path leads elsewhere, or others may write to it), and a
// write that fails or falls short takes its file away again.
Result<std::string> writeResultFile(const platform::OpenDirectory& dir, std::string_view bytes);
