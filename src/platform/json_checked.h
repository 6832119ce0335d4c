#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json_reader.h"
#include "platform/json_value.h"

// A text that the reader has checked, read in place: its values are found,
// walked and decoded one at a time through its outline, as `decode` would
// have read them, without a tree of the whole text.

namespace platform::json {

// A checked text and its outline. The text must outlive it.
struct CheckedText {
  std::string_view text;
  Outline outline;
};

// Checks `text` and keeps its outline in `out`; as `check`.
bool checkText(std::string_view text, CheckedText& out, ReadOptions options, ReadError* err);

// A value of a checked text: where it starts, and the outline's entry of the
// first container at or after that place (its own, for a container). The
// default is no value, as `find` gives for a member that is absent.
class TextValue {
 public:
  TextValue() = default;
  explicit TextValue(const CheckedText& checked);

  explicit operator bool() const { return checked_ != nullptr; }
  // The kind of the value; Null for no value.
  Kind kind() const;
  bool isNull() const { return kind() == Kind::Null; }
  bool isString() const { return kind() == Kind::String; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isObject() const { return kind() == Kind::Object; }
  // For an object: whether its names come out of ascending order, which the
  // strict reader sorts.
  bool unsorted() const;
  // For an array or object: whether its bytes are its compact text already.
  bool asWritten() const;
  // For an array or object: whether each of its parts is its compact text
  // already, with nothing but commas between them; of an object, whose names
  // may still come out of order, each member whole, its name and its value.
  bool partsAsWritten() const;
  // Its bytes as written.
  std::string_view raw() const { return checked_->text.substr(at_, end() - at_); }
  // The member of an object named `name`, or no value.
  TextValue find(std::string_view name) const;
  // The value as `decode` reads it from its own bytes.
  Value decoded(ReadOptions options = {}) const;

 private:
  friend class Elements;
  TextValue(const CheckedText* checked, std::uint32_t at, std::uint32_t entry)
      : checked_(checked), at_(at), entry_(entry) {}
  // Where its bytes end, and the entry of the first container after it.
  std::uint32_t end() const;
  std::uint32_t next() const;

  const CheckedText* checked_ = nullptr;
  std::uint32_t at_ = 0;
  std::uint32_t entry_ = 0;
  // Where its bytes end once found, as walking its container finds it; 0
  // until then (no value ends at the text's start).
  std::uint32_t end_ = 0;
};

// Walks the elements of an array, or the members of an object, in the order
// of the text.
class Elements {
 public:
  explicit Elements(const TextValue& container);
  // The next element, or false after the last. For a member, `name` is what
  // stands between the quotes of its name, escapes and all.
  bool next(TextValue& element, std::string_view* name = nullptr);

 private:
  void skipSpace();

  const CheckedText* checked_;
  std::uint32_t at_;
  std::uint32_t entry_;
  std::uint32_t close_;
  bool object_;
};

// The text of a string as `decode` reads it, from what stands between its
// quotes: `raw` itself when it needs no decoding (and so is written as it
// stands), else the decoded text made in `scratch`.
std::string_view stringText(std::string_view raw, std::string& scratch);

}  // namespace platform::json
