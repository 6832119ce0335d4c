/*
 * Reads values of a checked text lazily, using the outline that `check` records so that whole
 * containers can be skipped without being scanned again. A TextValue is an offset into the text
 * plus an index into the outline's list of containers. Containers are recorded in the order they
 * open, so a container's first nested container is the next entry, and `after` gives the entry
 * past all of them. Elements walks a container by moving both cursors together and stores each
 * element's end, so its raw bytes need no second scan. The ends of scalars are found by scanning,
 * which relies on the text having passed the check.
 */
#include "platform/json_checked.h"

#include <cstring>

#include "platform/json_string.h"

namespace platform::json {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::uint32_t skipSpace(std::string_view text, std::uint32_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

// The offset just past the closing quote of the string whose opening quote
// is at `at`. In a checked text every quote inside a string follows an odd
// run of backslashes.
std::uint32_t stringEnd(std::string_view text, std::uint32_t at) {
  const char* begin = text.data();
  const char* p = begin + at + 1;
  const char* end = begin + text.size();
  for (;;) {
    p = static_cast<const char*>(std::memchr(p, '"', std::size_t(end - p)));
    const char* back = p;
    while (back[-1] == '\\') --back;
    // An even run of backslashes before the quote, zero included, leaves it unescaped. For the
    // bytes a, backslash, backslash, quote, the run has length 2, so this quote closes the string.
    if ((p - back) % 2 == 0) return static_cast<std::uint32_t>(p + 1 - begin);
    ++p;
  }
}

std::uint32_t numberEnd(std::string_view text, std::uint32_t at) {
  auto inNumber = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  while (at < text.size() && inNumber(text[at])) ++at;
  return at;
}

}  // namespace

bool checkText(std::string_view text, CheckedText& out, ReadOptions options, ReadError* err) {
  out.text = text;
  return check(text, out.outline, options, err);
}

TextValue::TextValue(const CheckedText& checked)
    : checked_(&checked), at_(skipSpace(checked.text, 0)), entry_(0) {}

Kind TextValue::kind() const {
  if (checked_ == nullptr) return Kind::Null;
  switch (checked_->text[at_]) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Bool;
    case 'n': return Kind::Null;
    // Anything else begins a number, which in a checked text starts with a minus sign or a digit.
    default: return Kind::Number;
  }
}

bool TextValue::unsorted() const { return isObject() && checked_->outline.containers[entry_].unsorted; }

bool TextValue::asWritten() const {
  return (isObject() || isArray()) && checked_->outline.containers[entry_].asWritten;
}

bool TextValue::partsAsWritten() const {
  return (isObject() || isArray()) && checked_->outline.containers[entry_].partsAsWritten;
}

std::uint32_t TextValue::end() const {
  // Elements::next stores each element's end, so a value reached by walking the text is never
  // scanned again.
  if (end_ != 0) return end_;
  const std::string_view text = checked_->text;
  switch (text[at_]) {
    case '{':
    case '[': return checked_->outline.containers[entry_].close + 1;
    case '"': return stringEnd(text, at_);
    case 't':
    case 'n': return at_ + 4;
    case 'f': return at_ + 5;
    default: return numberEnd(text, at_);
  }
}

std::uint32_t TextValue::next() const {
  char c = checked_->text[at_];
  // A scalar holds no container, so the first container after it is the entry it was given.
  return c == '{' || c == '[' ? checked_->outline.containers[entry_].after : entry_;
}

TextValue TextValue::find(std::string_view name) const {
  if (!isObject()) return {};
  Elements members(*this);
  TextValue member;
  std::string_view raw;
  std::string scratch;
  while (members.next(member, &raw)) {
    // Names are compared after decoding, so an escaped name still matches; the first match in text
    // order wins.
    if (stringText(raw, scratch) == name) return member;
  }
  return {};
}

Value TextValue::decoded(ReadOptions options) const {
  Value out;
  ReadError err;
  decode(raw(), out, options, &err);  // checked already: it reads
  return out;
}

Elements::Elements(const TextValue& container)
    : checked_(container.checked_),
      at_(container.at_ + 1),
      entry_(container.entry_ + 1),
      close_(container.checked_->outline.containers[container.entry_].close),
      object_(container.isObject()) {}

void Elements::skipSpace() { at_ = platform::json::skipSpace(checked_->text, at_); }

bool Elements::next(TextValue& element, std::string_view* name) {
  skipSpace();
  // close_ is the offset of the container's closing bracket, so reaching it means no elements
  // remain.
  if (at_ >= close_) return false;
  const std::string_view text = checked_->text;
  if (text[at_] == ',') {
    ++at_;
    skipSpace();
  }
  if (object_) {
    std::uint32_t nameEnd = stringEnd(text, at_);
    // For a name "ab" whose opening quote is at offset 5, nameEnd is 9, and the view is the 2
    // bytes from offset 6, without the quotes.
    if (name != nullptr) *name = text.substr(at_ + 1, nameEnd - at_ - 2);
    at_ = platform::json::skipSpace(text, nameEnd) + 1;  // past the colon
    skipSpace();
  }
  element = TextValue(checked_, at_, entry_);
  at_ = element.end();
  element.end_ = at_;
  entry_ = element.next();
  return true;
}

std::string_view stringText(std::string_view raw, std::string& scratch) {
  std::size_t plain = plainRun(raw, Stops::Read);
  if (plain == raw.size()) return raw;
  ReadError err;
  // The closing quote stands after it in the checked text.
  readStringRest(std::string_view(raw.data(), raw.size() + 1), plain, scratch, &err);
  return scratch;
}

}  // namespace platform::json
