#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/failure.h"

// How a field flag fills the request body; `None` for flags that fill none.
enum class BodyValue : std::uint8_t {
  None,
  Text,             // the value as a string, even when empty
  PositiveInteger,  // a decimal integer of at least 1
  TextList,         // the value split at commas into strings
  JsonObject,       // a JSON object given inline, as @file or as @-
};

// One flag of a program's flag table, named in code by `Key`: the command
// line's flags by `Flag`, velmora-mcp's own by `ServerFlag`. The table is the
// one source for parsing, usage and the generated documentation.
template <class Key>
struct FlagRow {
  Key flag;
  std::string_view name;  // without "--"
  bool boolean = false;   // given bare, never with a value
  // The value's placeholder (such as "<id>") and one line of what the flag
  // does; both "" where each command that reads the flag says it.
  std::string_view value = {};
  std::string_view meaning = {};
  // A field flag of the command line fills this body member.
  BodyValue body = BodyValue::None;
  std::string_view member = {};
};

// In the order of `Key`, so that a flag indexes its own row.
template <class Key, std::size_t N>
constexpr bool rowsInOrder(const FlagRow<Key> (&table)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table[i].flag) != i) return false;
  }
  return true;
}

// What becomes of an argument that is not a flag of the table being taken.
enum class OtherArguments : std::uint8_t {
  Refuse,  // an unknown flag is refused; the arguments left are the command words
  PassOn,  // it is left, in order, for the parser of another table; so is a
           // boolean flag of this table given a value, for that parser to refuse
};

// A refusal of something not understood, with the accepted texts nearest to
// it in its details.
Failure notUnderstood(std::string message, const std::string& typed, const std::vector<std::string>& accepted);

// What the flag rules need of a row.
struct FlagShape {
  std::string_view name;
  bool boolean = false;
};

// The flags taken out of a command line: a value slot for each row of the
// table, in its order (a boolean flag's value is "true"), and the arguments
// left.
template <class Slots>
struct TakenFlags {
  Slots values;
  std::vector<std::string> left;
};

// `takeFlags` below over the rows' shapes.
Result<TakenFlags<std::vector<std::optional<std::string>>>> takeFlagShapes(const std::vector<std::string>& args,
                                                                           std::span<const FlagShape> shapes,
                                                                           OtherArguments others);

// Takes the flags of `table` out of `args`. The rules of every flag of both
// programs: a valued flag as `--name value` or `--name=value`, where a
// separate value never starts with "--"; a boolean flag bare; each flag at
// most once; `-h` for `--help`. The first refusal in argument order wins.
template <class Key, std::size_t N>
Result<TakenFlags<std::array<std::optional<std::string>, N>>> takeFlags(const std::vector<std::string>& args,
                                                                        const FlagRow<Key> (&table)[N],
                                                                        OtherArguments others) {
  std::array<FlagShape, N> shapes;
  for (std::size_t i = 0; i < N; ++i) shapes[i] = {table[i].name, table[i].boolean};
  auto taken = takeFlagShapes(args, shapes, others);
  if (!taken.ok()) return taken.failure();
  TakenFlags<std::array<std::optional<std::string>, N>> found;
  std::move(taken.value().values.begin(), taken.value().values.end(), found.values.begin());
  found.left = std::move(taken.value().left);
  return found;
}
