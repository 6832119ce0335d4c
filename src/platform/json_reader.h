#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <concepts>
#include <utility>
#include <vector>

#include "platform/json_value.h"

// The JSON reader. As everywhere in the platform layer, a function that can
// fail returns true on success and describes a failure through its last
// parameter.

namespace platform::json {

// How `decode` treats its input. Strict is the reader for everything that
// comes from outside; lenient reads the program's own configuration file.
struct ReadOptions {
  bool strict = true;  // refuse duplicate member names
  int maxDepth = 64;   // deepest container level that may hold values
};

enum class ReadFailure : std::uint8_t {
  UnexpectedEnd,    // the text ends where more is needed
  Syntax,           // a byte that cannot stand where it is
  TooDeep,          // a value nested deeper than the options allow
  MisplacedClose,   // "]" or "}" where a value is expected
  DuplicateName,    // a member name seen before in its object, or not a string
  TrailingContent,  // more than white space after the value
  WrongType         // a record member of another type than its field
};

// Why a text or a record could not be read. Only a failure of the text has an
// offset, and only a failure of a record member a member name.
struct ReadError {
  ReadFailure kind = ReadFailure::Syntax;
  std::size_t offset = 0;  // bytes read before the problem was found
  std::string member;
};

// Reads one JSON value from `text`. The first problem in reading order is the
// one reported; content after the value is looked at only once it is whole.
// Invalid UTF-8 inside strings becomes U+FFFD. Given as a temporary, the text
// is taken over: the containers read keep it alive and their strings point
// into it instead of each holding a copy.
bool decode(std::string_view text, Value& out, ReadOptions options, ReadError* err);
bool decodeTaken(std::string&& text, Value& out, ReadOptions options, ReadError* err);

// Checks `text` as `decode` reads it, building nothing: the same verdict, and
// on failure the same error.
bool check(std::string_view text, ReadOptions options, ReadError* err);

// The containers of a checked text in the order they open: where each
// closes, whether it is an object whose names do not come in ascending order
// (only the strict reader sorts), and whether its bytes are its compact text
// already (no white space, no string that needs decoding, objects in order),
// or would be once its members were sorted. With it, a value of the text can
// be walked and written in place, without a tree.
struct Outline {
  struct Container {
    std::uint32_t close = 0;  // the offset of its closing bracket
    std::uint32_t after = 0;  // the entry of the first container after all it holds
    bool unsorted = false;
    bool asWritten = false;
    // Each element or member as written, nothing but commas between them:
    // as written but for the order of the members.
    bool partsAsWritten = false;
  };
  std::vector<Container> containers;
};

// As `check`, keeping the outline of a text that passes.
bool check(std::string_view text, Outline& outline, ReadOptions options, ReadError* err);

// Reads a string into `out`, decoded as `decode` decodes it, from `inside`,
// the text after its opening quote, of which the first `plain` bytes are
// known to need no decoding; what follows its closing quote is not looked at.
bool readStringRest(std::string_view inside, std::size_t plain, std::string& out, ReadError* err);

// Only a temporary std::string is taken over; anything else is viewed.
template <class Taken>
concept TakenText = std::same_as<Taken, std::string>;

template <TakenText Taken>
bool decode(Taken&& text, Value& out, ReadOptions options, ReadError* err) {
  return decodeTaken(std::move(text), out, options, err);
}

// The strict reader.
inline bool decode(std::string_view text, Value& out, ReadError* err) { return decode(text, out, ReadOptions{}, err); }
inline bool check(std::string_view text, ReadError* err) { return check(text, ReadOptions{}, err); }
template <TakenText Taken>
bool decode(Taken&& text, Value& out, ReadError* err) {
  return decodeTaken(std::move(text), out, ReadOptions{}, err);
}

}  // namespace platform::json
