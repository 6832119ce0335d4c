#pragma once

#include <string>

#include "platform/json_value.h"
#include "platform/stream.h"
#include "system/catalog.h"
#include "system/failure.h"
#include "system/flags.h"

// The request of an operation as input assembly leaves it.
struct RequestInput {
  platform::json::Value body;
  std::string path;
};

// The values that fill a path template: --id for "{id}", --table for
// "{tableId}" (empty when not given).
struct PathValues {
  std::string id;
  std::string table;
};

// How long a value that fills a path placeholder may be, in name characters;
// every text that states the bound renders it.
inline constexpr std::size_t kMaxPathValueLength = 128;

// The operation's path with every placeholder filled; a value must be 1 to
// kMaxPathValueLength name characters, and --id is refused where the path has
// no "{id}".
Result<std::string> fillPath(const Operation& operation, const PathValues& values);

// The paging and limit members a body gets when the caller left them out.
void fillDefaults(const Operation& operation, platform::json::Value& body);

// Completes a request body: the dry-run member, the defaults, then the checks
// against the operation's input schema (members it does not take, required
// members) and the bodiless GET.
MaybeFailure finishBody(const Operation& operation, bool dryRun, platform::json::Value& body);

// The most bytes one JSON argument may hold, the bound of a protocol message too.
inline constexpr std::size_t kMaxJsonInputMiB = 10;
inline constexpr std::size_t kMaxJsonInputBytes = kMaxJsonInputMiB * 1024 * 1024;

// One JSON object argument of `flag`: inline text, "@file" or "@-" (read
// from `in`). A refusal names the flag in its details, the file and the
// system's reason when a file could not be read, and the byte offset of
// malformed JSON.
Result<platform::json::Value> jsonInput(Flag flag, const std::string& argument, platform::InStream& in);

// The request the command line's flags give: --data first, then the path,
// then the field flags over it, then `finishBody`.
Result<RequestInput> assembleInput(const Options& options, const Operation& operation, platform::InStream& in);
