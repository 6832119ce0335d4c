#include "platform/json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "platform/text.h"
#include "platform/utf8.h"

namespace json {

namespace {

bool memberLess(const Member& a, const Member& b) { return a.first < b.first; }

// The ASCII characters a string run stops at, for reading and for writing
// with and without html escaping.
enum class Stops : std::uint8_t { Read, Write, WriteHtml };

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// True when one of the eight bytes of `w` is below `n` (n <= 128).
constexpr bool anyBelow(std::uint64_t w, std::uint64_t n) { return ((w - kOnes * n) & ~w & kHighBits) != 0; }
constexpr bool anyEqual(std::uint64_t w, unsigned char c) { return anyBelow(w ^ (kOnes * c), 1); }

// True when none of the eight bytes needs a look of its own: all ASCII, no
// control character, nothing the run stops at.
bool plainWord(const char* p, Stops stops) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if ((w & kHighBits) != 0 || anyBelow(w, 0x20) || anyEqual(w, '"') || anyEqual(w, '\\')) return false;
  return stops != Stops::WriteHtml || !(anyEqual(w, '<') || anyEqual(w, '>') || anyEqual(w, '&'));
}

bool stopsAt(unsigned char c, Stops stops) {
  if (c < 0x20 || c == '"' || c == '\\') return true;
  return stops == Stops::WriteHtml && (c == '<' || c == '>' || c == '&');
}

// U+2028 or U+2029 at `p`, which holds at least three bytes.
bool isLineSeparator(const char* p) {
  return p[0] == '\xE2' && p[1] == '\x80' && (p[2] == '\xA8' || p[2] == '\xA9');
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at `p`, or 0. The two- and
// three-byte forms of most text are checked here, without a call.
std::size_t sequenceAt(const char* p, const char* end) {
  unsigned char c = static_cast<unsigned char>(*p);
  if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && isContinuation(p[1])) return 2;
  if (c >= 0xE1 && c <= 0xEF && c != 0xED && end - p >= 3 && isContinuation(p[1]) &&
      isContinuation(p[2])) {
    return 3;
  }
  return utf8::validSequence(std::string_view(p, end - p));
}

// Length of the text at the start of `s` that a JSON string holds as it is:
// well-formed UTF-8 up to the first character that needs an escape (or, for
// an invalid byte, a replacement). Whole runs are copied at once, so long
// texts cost a scan rather than one append per character.
std::size_t plainRun(std::string_view s, Stops stops) {
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  const char* p = begin;
  while (p != end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (stopsAt(c, stops)) break;
      ++p;
      while (end - p >= 8 && plainWord(p, stops)) p += 8;
      continue;
    }
    std::size_t n = sequenceAt(p, end);
    if (n == 0 || (stops != Stops::Read && n == 3 && isLineSeparator(p))) break;
    p += n;
  }
  return p - begin;
}

std::vector<Member>::const_iterator lowerBound(const std::vector<Member>& members,
                                               std::string_view name) {
  return std::lower_bound(members.begin(), members.end(), name,
                          [](const Member& m, std::string_view n) { return m.first < n; });
}

}  // namespace

void Value::destroyStorage() {
  if (kind_ == Kind::Array) {
    items_.~vector();
  } else if (kind_ == Kind::Object) {
    members_.~vector();
  } else {
    text_.~basic_string();
  }
}

void Value::reset(Kind kind) {
  destroyStorage();
  kind_ = kind;
  flag_ = false;
  if (kind == Kind::Array) {
    new (&items_) std::vector<Value>();
  } else if (kind == Kind::Object) {
    new (&members_) std::vector<Member>();
  } else {
    new (&text_) std::string();
  }
}

Value::Value(const Value& other) : kind_(other.kind_), flag_(other.flag_) {
  if (kind_ == Kind::Array) {
    new (&items_) std::vector<Value>(other.items_);
  } else if (kind_ == Kind::Object) {
    new (&members_) std::vector<Member>(other.members_);
  } else {
    new (&text_) std::string(other.text_);
  }
}

Value::Value(Value&& other) noexcept : kind_(other.kind_), flag_(other.flag_) {
  if (kind_ == Kind::Array) {
    new (&items_) std::vector<Value>(std::move(other.items_));
  } else if (kind_ == Kind::Object) {
    new (&members_) std::vector<Member>(std::move(other.members_));
  } else {
    new (&text_) std::string(std::move(other.text_));
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  // `other` may live inside this value (an element taking its container's
  // place), so it is moved out before the storage goes.
  Value taken(std::move(other));
  destroyStorage();
  new (this) Value(std::move(taken));
  return *this;
}

Value::~Value() { destroyStorage(); }

const std::string& Value::text() const {
  static const std::string none;
  return holdsText() ? text_ : none;
}

const std::vector<Value>& Value::items() const {
  static const std::vector<Value> none;
  return kind_ == Kind::Array ? items_ : none;
}

std::vector<Value>& Value::items() {
  if (kind_ != Kind::Array) reset(Kind::Array);
  return items_;
}

const std::vector<Member>& Value::members() const {
  static const std::vector<Member> none;
  return kind_ == Kind::Object ? members_ : none;
}

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.flag_ = b;
  return v;
}

Value Value::number(std::string literal) {
  Value v;
  v.kind_ = Kind::Number;  // a text kind, like the null it replaces
  v.text_ = std::move(literal);
  return v;
}

Value Value::integer(long long n) { return number(std::to_string(n)); }

Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.text_ = std::move(s);
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.reset(Kind::Array);
  v.items_ = std::move(items);
  return v;
}

Value Value::object() {
  Value v;
  v.reset(Kind::Object);
  return v;
}

Value Value::record() {
  Value v = object();
  v.flag_ = true;
  return v;
}

const Value* Value::find(std::string_view name) const {
  if (kind_ != Kind::Object) return nullptr;
  if (flag_) {
    for (const Member& m : members_) {
      if (m.first == name) return &m.second;
    }
    return nullptr;
  }
  auto it = lowerBound(members_, name);
  return it != members_.end() && it->first == name ? &it->second : nullptr;
}

Value* Value::find(std::string_view name) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(name));
}

Value& Value::set(std::string name, Value value) {
  if (kind_ != Kind::Object) reset(Kind::Object);
  if (Value* existing = find(name)) {
    *existing = std::move(value);
    return *existing;
  }
  if (flag_) {
    members_.emplace_back(std::move(name), std::move(value));
    return members_.back().second;
  }
  auto at = members_.begin() + (lowerBound(members_, name) - members_.cbegin());
  return members_.emplace(at, std::move(name), std::move(value))->second;
}

void Value::erase(std::string_view name) {
  if (kind_ != Kind::Object) return;
  std::erase_if(members_, [&](const Member& m) { return m.first == name; });
}

bool Value::operator==(const Value& other) const {
  if (kind_ != other.kind_ || flag_ != other.flag_) return false;
  if (kind_ == Kind::Array) return items_ == other.items_;
  if (kind_ == Kind::Object) return members_ == other.members_;
  return text_ == other.text_;
}

// One pass over the text that checks the structure in reading order (syntax,
// duplicate names, depth) and builds the value at the same time.
class Parser {
 public:
  Parser(std::string_view text, ReadOptions options)
      : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), options_(options) {}

  std::optional<std::string> run(Value& out) {
    if (!value(out, 0)) return error_;
    skipSpace();
    if (p_ != end_) return std::string("JSON包含额外内容");
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kLinearKeyLimit = 16;

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  bool syntaxError() {
    if (p_ >= end_) return fail("JSON意外结束");
    return fail("JSON语法错误：位置" + std::to_string(p_ - begin_ + 1));
  }
  bool tooDeep() { return fail("JSON嵌套过深"); }

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // A value where one is expected without a separator before it.
  bool value(Value& out, int depth) {
    skipSpace();
    if (p_ == end_) return syntaxError();
    if (*p_ == ']' || *p_ == '}') return fail("JSON格式错误");
    return token(out, depth);
  }

  bool token(Value& out, int depth) {
    switch (*p_) {
      case '{':
        ++p_;
        return object(out, depth);
      case '[':
        ++p_;
        return array(out, depth);
      case '"':
        out.reset(Kind::String);
        return string(out.text_);
      case 't':
        out = Value::boolean(true);
        return literal("true");
      case 'f':
        out = Value::boolean(false);
        return literal("false");
      case 'n':
        return literal("null");
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number(out);
        return syntaxError();
    }
  }

  bool literal(std::string_view word) {
    for (char c : word) {
      if (p_ == end_ || *p_ != c) return syntaxError();
      ++p_;
    }
    return true;
  }

  bool number(Value& out) {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return syntaxError();
    if (*p_ == '0') {
      ++p_;
    } else if (isAsciiDigit(*p_)) {
      while (p_ != end_ && isAsciiDigit(*p_)) ++p_;
    } else {
      return syntaxError();
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isAsciiDigit(*p_)) return syntaxError();
      while (p_ != end_ && isAsciiDigit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isAsciiDigit(*p_)) return syntaxError();
      while (p_ != end_ && isAsciiDigit(*p_)) ++p_;
    }
    out.reset(Kind::Number);
    out.text_.assign(start, p_);
    return true;
  }

  bool hex4(unsigned& code) {
    if (end_ - p_ < 4) {
      p_ = end_;
      return syntaxError();
    }
    code = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      char c = *p_;
      code <<= 4;
      if (isAsciiDigit(c)) code |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') code |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') code |= unsigned(c - 'A' + 10);
      else return syntaxError();
    }
    return true;
  }

  bool escape(std::string& out) {
    if (p_ == end_) return syntaxError();
    char c = *p_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: --p_; return syntaxError();
    }
    unsigned code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xD800 && code < 0xDC00 && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
      const char* save = p_;
      p_ += 2;
      unsigned low = 0;
      if (!hex4(low)) return false;
      if (low >= 0xDC00 && low < 0xE000) {
        utf8::append(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00), out);
        return true;
      }
      p_ = save;  // the second escape stands on its own
    }
    utf8::append(code >= 0xD800 && code < 0xE000 ? utf8::kReplacement : code, out);
    return true;
  }

  bool string(std::string& out) {
    ++p_;  // opening quote
    // Most strings are one plain run; the others get their room at once, as
    // the decoded text is no longer than the written one (but for the rare
    // replacement of an invalid byte).
    std::size_t n = plainRun(std::string_view(p_, end_ - p_), Stops::Read);
    if (n < std::size_t(end_ - p_) && p_[n] == '"') {
      out.assign(p_, n);
      p_ += n + 1;
      return true;
    }
    out.reserve(writtenLength());
    for (;;) {
      out.append(p_, n);
      p_ += n;
      if (p_ == end_) return syntaxError();
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return syntaxError();
      ++p_;
      if (c == '\\') {
        if (!escape(out)) return false;
      } else {
        utf8::append(utf8::kReplacement, out);  // a byte that starts no valid sequence
      }
      n = plainRun(std::string_view(p_, end_ - p_), Stops::Read);
    }
  }

  // Bytes from here to the closing quote of the string being read.
  std::size_t writtenLength() const {
    const char* q = p_;
    while (q < end_ && *q != '"') q += *q == '\\' ? 2 : 1;
    return std::size_t(std::min(q, end_) - p_);
  }

  bool array(Value& out, int depth) {
    out.reset(Kind::Array);
    bool first = true;
    for (;;) {
      skipSpace();
      if (p_ == end_) return syntaxError();
      if (*p_ == ']' || *p_ == '}') break;
      if (depth + 1 > options_.maxDepth) return tooDeep();
      if (!first) {
        if (*p_ != ',') return syntaxError();
        ++p_;
        skipSpace();
        if (p_ == end_ || *p_ == ']' || *p_ == '}') return syntaxError();
      }
      out.items_.emplace_back();
      if (!token(out.items_.back(), depth + 1)) return false;
      first = false;
    }
    if (*p_ == '}') return syntaxError();
    ++p_;
    return true;
  }

  // A member name that is not a string counts as a repeated name, but only
  // once it has been read as a token: a malformed one is a syntax failure.
  // An opening bracket is a whole token by itself.
  bool nonStringName(int depth) {
    char c = *p_;
    if (c == '[' || c == '{') return fail("JSON对象含重复键");
    if (c != '-' && !isAsciiDigit(c) && c != 't' && c != 'f' && c != 'n') return syntaxError();
    Value scratch;
    if (!token(scratch, depth)) return false;
    return fail("JSON对象含重复键");
  }

  bool object(Value& out, int depth) {
    out.reset(Kind::Object);
    out.flag_ = !options_.strict;  // the lenient reader keeps text order and repeats
    std::unordered_set<std::string> seen;
    bool first = true;
    for (;;) {
      skipSpace();
      if (p_ == end_) return syntaxError();
      if (*p_ == '}') break;
      if (*p_ == ']') return syntaxError();
      if (!first) {
        if (*p_ != ',') return syntaxError();
        ++p_;
        skipSpace();
        if (p_ == end_ || *p_ == '}' || *p_ == ']') return syntaxError();
      }
      if (*p_ != '"') return nonStringName(depth);
      std::string name;
      if (!string(name)) return false;
      if (options_.strict && !noteName(out.members_, seen, name)) return fail("JSON对象含重复键");
      if (depth + 1 > options_.maxDepth) return tooDeep();
      skipSpace();
      if (p_ == end_ || *p_ != ':') return syntaxError();
      ++p_;
      out.members_.emplace_back(std::move(name), Value());
      if (!value(out.members_.back().second, depth + 1)) return false;
      first = false;
    }
    ++p_;
    if (options_.strict) std::sort(out.members_.begin(), out.members_.end(), memberLess);
    return true;
  }

  // Small objects are searched in place; larger ones switch to a hash set so
  // that a huge object cannot make the check quadratic.
  static bool noteName(const std::vector<Member>& members, std::unordered_set<std::string>& seen,
                       const std::string& name) {
    if (members.size() < kLinearKeyLimit) {
      for (const Member& m : members) {
        if (m.first == name) return false;
      }
      return true;
    }
    if (seen.empty()) {
      for (const Member& m : members) seen.insert(m.first);
    }
    return seen.insert(name).second;
  }

  const char* p_;
  const char* begin_;
  const char* end_;
  ReadOptions options_;
  std::string error_;
};

std::optional<std::string> decode(std::string_view text, Value& out, ReadOptions options) {
  out = Value();
  return Parser(text, options).run(out);
}

namespace {

const char kHex[] = "0123456789abcdef";

class Writer {
 public:
  Writer(std::string& out, Style style, const Emit* emit = nullptr) : out_(out), style_(style), emit_(emit) {}

  // Hands what is gathered to `emit` once it passes this size, and keeps going
  // after a failed piece only to finish the walk cheaply.
  static constexpr std::size_t kPiece = 1 << 16;
  bool failed = false;

  void value(const Value& v, int level) {
    switch (v.kind()) {
      case Kind::Null: out_ += "null"; break;
      case Kind::Bool: out_ += v.isTrue() ? "true" : "false"; break;
      case Kind::Number: out_ += v.text(); break;
      case Kind::String: writeString(v.text(), out_, style_ != Style::Compact); break;
      case Kind::Array: array(v, level); break;
      case Kind::Object: object(v, level); break;
    }
  }

 private:
  void handOver() {
    if (emit_ == nullptr || out_.size() < kPiece) return;
    if (!failed && !(*emit_)(out_)) failed = true;
    out_.clear();
  }

  void newline(int level) {
    if (style_ != Style::IndentedHtml) return;
    out_ += '\n';
    out_.append(std::size_t(level) * 2, ' ');
  }

  void array(const Value& v, int level) {
    out_ += '[';
    bool first = true;
    for (const Value& item : v.items()) {
      if (!first) out_ += ',';
      first = false;
      newline(level + 1);
      value(item, level + 1);
      handOver();
    }
    if (!v.items().empty()) newline(level);
    out_ += ']';
  }

  void object(const Value& v, int level) {
    out_ += '{';
    bool first = true;
    for (const Member& m : v.members()) {
      if (!first) out_ += ',';
      first = false;
      newline(level + 1);
      writeString(m.first, out_, style_ != Style::Compact);
      out_ += style_ == Style::IndentedHtml ? ": " : ":";
      value(m.second, level + 1);
      handOver();
    }
    if (!v.members().empty()) newline(level);
    out_ += '}';
  }

  std::string& out_;
  Style style_;
  const Emit* emit_;
};

}  // namespace

void writeString(std::string_view s, std::string& out, bool escapeHtml) {
  const Stops stops = escapeHtml ? Stops::WriteHtml : Stops::Write;
  out += '"';
  std::size_t i = 0;
  for (;;) {
    std::size_t n = plainRun(s.substr(i), stops);
    out.append(s.data() + i, n);
    i += n;
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {  // a line separator or a byte that starts no valid sequence
      if (s.size() - i >= 3 && isLineSeparator(s.data() + i)) {
        out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        utf8::append(utf8::kReplacement, out);
        ++i;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out += '"';
}

namespace {

// The length of the compact text of `v` when nothing in it needs an escape.
std::size_t plainCompactSize(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
    case Kind::Bool: return 5;
    case Kind::Number: return v.text().size();
    case Kind::String: return v.text().size() + 2;
    case Kind::Array: {
      std::size_t size = 2 + v.items().size();
      for (const Value& item : v.items()) size += plainCompactSize(item);
      return size;
    }
    case Kind::Object: {
      std::size_t size = 2 + 4 * v.members().size();
      for (const Member& m : v.members()) size += m.first.size() + plainCompactSize(m.second);
      return size;
    }
  }
  return 0;
}

}  // namespace

void write(const Value& value, std::string& out, Style style) {
  // A large document gets its room at once, with a margin for escapes: growing
  // by doubling would copy it and touch twice the memory.
  if (style != Style::IndentedHtml && (value.isArray() || value.isObject())) {
    std::size_t size = plainCompactSize(value);
    out.reserve(out.size() + size + size / 16);
  }
  Writer(out, style).value(value, 0);
}

bool write(const Value& value, Style style, const Emit& emit) {
  std::string piece;
  piece.reserve(Writer::kPiece * 2);
  Writer writer(piece, style, &emit);
  writer.value(value, 0);
  return !writer.failed && (piece.empty() || emit(piece));
}

std::string write(const Value& value, Style style) {
  std::string out;
  write(value, out, style);
  return out;
}

namespace {

std::string wrongType(std::string_view name) { return "JSON字段类型错误：" + std::string(name); }

}  // namespace

std::optional<std::string> readField(const Value& object, std::string_view name, std::string& field) {
  const Value* v = object.find(name);
  if (v == nullptr || v->isNull()) return std::nullopt;
  if (!v->isString()) return wrongType(name);
  field = v->text();
  return std::nullopt;
}

std::optional<std::string> readField(const Value& object, std::string_view name, bool& field) {
  const Value* v = object.find(name);
  if (v == nullptr || v->isNull()) return std::nullopt;
  if (!v->isBool()) return wrongType(name);
  field = v->isTrue();
  return std::nullopt;
}

std::optional<std::string> readField(const Value& object, std::string_view name,
                                     std::vector<std::string>& field) {
  const Value* v = object.find(name);
  if (v == nullptr || v->isNull()) return std::nullopt;
  if (!v->isArray()) return wrongType(name);
  field.clear();
  for (const Value& item : v->items()) {
    if (!item.isString()) return wrongType(name);
    field.push_back(item.text());
  }
  return std::nullopt;
}

std::optional<std::string> readField(const Value& object, std::string_view name,
                                     std::vector<std::pair<std::string, std::string>>& field) {
  const Value* v = object.find(name);
  if (v == nullptr || v->isNull()) return std::nullopt;
  if (!v->isObject()) return wrongType(name);
  field.clear();
  for (const Member& m : v->members()) {
    if (!m.second.isString()) return wrongType(name);
    field.emplace_back(m.first, m.second.text());
  }
  return std::nullopt;
}

std::optional<std::string> readField(const Value& object, std::string_view name, Value& field) {
  if (const Value* v = object.find(name)) field = *v;
  return std::nullopt;
}

}  // namespace json
