#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/json_value.h"
#include "platform/json_writer.h"
#include "system/failure.h"

// The files --result-dir keeps: each result over the budget, whole, in a new
// file only its owner can read. They hold service data and are the user's to
// remove.

// The directory made ready at start: created 0700 when it does not exist; a
// symbolic link, anything but a directory, or a directory that others may
// write to is refused. Answers it held open, by its absolute path.
Result<platform::OpenDirectory> readyResultDir(const std::string& dir);

// A result kept in a file: where, and how many bytes.
struct KeptFile {
  std::string path;
  std::size_t size = 0;
};

// What a result file holds, written in pieces through the emitter given.
using FileContent = std::function<bool(const platform::json::Emit&)>;

// Writes `content` to a new file of an unpredictable name in `dir`, created
// 0600 without following links, as it is produced, and answers the file; a
// failure's message says why the result could not be kept. Nothing is
// written once `dir` has become unsafe (its path leads elsewhere, or others
// may write to it), and a write that fails or falls short takes its file
// away again.
Result<KeptFile> writeResultFile(const platform::OpenDirectory& dir, const FileContent& content);

// The link to a kept file that a tool result carries beside its text block.
platform::json::Value resourceLink(const KeptFile& file);
