#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/json_value.h"
#include "system/catalog.h"
#include "system/failure.h"
#include "system/flags.h"
#include "system/input.h"
#include "system/pipeline.h"

// The arguments a tool takes beside the operation's own body members: one row
// each, which the input schemas, argument reading, hints and the manual page
// read, so that adding one is adding its row.

inline constexpr const char* kIdArgument = "id";
inline constexpr const char* kTableArgument = "tableId";
inline constexpr const char* kKeyArgument = "idempotencyKey";
inline constexpr const char* kDryRunArgument = "dryRun";
inline constexpr const char* kAllArgument = "all";
inline constexpr const char* kConfirmArgument = "confirm";

// The characters of an idempotency key and of a path value, as a pattern's
// class writes them.
inline constexpr std::string_view kKeyCharacters = "A-Za-z0-9._:-";
inline constexpr std::string_view kPathIdCharacters = "A-Za-z0-9_-";

// What a path argument holds, as its schema's pattern says and hints repeat:
// "1-128 of A-Za-z0-9_-".
std::string pathIdForm();

// What the path argument `argument` (kTableArgument or kIdArgument) of the
// operation names and where it comes from: "record id from record_list".
std::string pathIdText(const Operation& operation, std::string_view argument);

// A failure's remedy an argument answers, and how the answer is said.
struct ControlHint {
  Remedy remedy = Remedy::None;
  std::string (*text)() = nullptr;
};

struct ControlArgument {
  const char* name;
  std::optional<Flag> flag;  // the command line's flag it stands for, whose meaning the manual gives
  bool (*takenBy)(const Operation& operation);
  // Its schema in the tool's inputSchema; null where the catalog's schema has it already.
  platform::json::Value (*schema)(const Operation& operation);
  bool required;
  // Puts the value into the call; false where the operation takes it as a body
  // member. Null: always a body member, which a later step reads.
  bool (*apply)(const Operation& operation, const platform::json::Value& value, RunControls& controls,
                PathValues& path);
  ControlHint whenGiven;    // refused because the tool does not take it
  ControlHint whenMissing;  // refused because it is missing or not valid
};

// The rows, in the order the manual lists those that stand for a flag.
std::span<const ControlArgument> controlArguments();

// The row named `name`, or null.
const ControlArgument* controlArgument(std::string_view name);

// The hint of the row that answers `remedy`, or empty.
std::string controlHint(Remedy remedy);
