#include "platform/json_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "platform/json_string.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace platform::json {

// One pass over the text that checks the structure in reading order (syntax,
// duplicate names, depth) and builds the value at the same time.
class Parser {
 public:
  // Without a source, every text read is copied into its value.
  Parser(std::string_view text, Source* source, ReadOptions options, ReadError* err)
      : source_(source), p_(text.data()), begin_(p_), end_(p_ + text.size()), options_(options), err_(err) {
    if (source_ != nullptr) source_->retain();
  }
  ~Parser() {
    // The values in the scratch stacks may point into the source.
    items_.clear();
    members_.clear();
    if (source_ != nullptr) source_->release();
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool run(Value& out) {
    if (!value(out, 0)) return false;
    skipSpace();
    if (p_ != end_) return fail(ReadFailure::TrailingContent);
    // Only containers hold the source: a lone text keeps its own bytes.
    if (out.holdsText()) out.text_ = Text(out.text_.view());
    return true;
  }

 private:
  static constexpr std::size_t kLinearKeyLimit = 16;

  bool fail(ReadFailure kind) {
    *err_ = ReadError{kind, std::size_t(p_ - begin_), {}};
    return false;
  }
  bool syntaxError() { return fail(p_ >= end_ ? ReadFailure::UnexpectedEnd : ReadFailure::Syntax); }
  bool tooDeep() { return fail(ReadFailure::TooDeep); }

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // A value where one is expected without a separator before it.
  bool value(Value& out, int depth) {
    skipSpace();
    if (p_ == end_) return syntaxError();
    if (*p_ == ']' || *p_ == '}') return fail(ReadFailure::MisplacedClose);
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
    textAt(out.text_, start, std::size_t(p_ - start));
    return true;
  }

  bool hex4(unsigned& code) {
    if (end_ - p_ < 4) {
      p_ = end_;
      return syntaxError();
    }
    code = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      if (!isHexDigit(*p_)) return syntaxError();
      code = code << 4 | hexDigitValue(*p_);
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

  // The `n` bytes at `from`, taken as they are written.
  void textAt(Text& out, const char* from, std::size_t n) {
    if (source_ != nullptr) {
      out.borrow(from, n);
    } else {
      out.assign(std::string_view(from, n));
    }
    out.verbatim_ = true;
  }

  // A decoded text, kept in the source's room when there is one.
  void keep(Text& out, const std::string& decoded) {
    if (source_ == nullptr || decoded.size() <= Text::kInline) {
      out = Text(decoded);
      return;
    }
    char* copy = static_cast<char*>(source_->allocate(decoded.size()));
    std::memcpy(copy, decoded.data(), decoded.size());
    out.borrow(copy, decoded.size());
  }

  // Most strings are one plain run and point into the source as they are;
  // the others are decoded and own their text. A line separator ends the run,
  // so that a text read as written never needs a look for one when written.
  bool string(Text& out) {
    ++p_;  // opening quote
    std::size_t n = plainRun(std::string_view(p_, std::size_t(end_ - p_)), Stops::Read);
    if (n < std::size_t(end_ - p_) && p_[n] == '"') {
      textAt(out, p_, n);
      p_ += n + 1;
      return true;
    }
    std::string& decoded = unescaped_;
    decoded.clear();
    for (;;) {
      decoded.append(p_, n);
      p_ += n;
      if (p_ == end_) return syntaxError();
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        keep(out, decoded);
        return true;
      }
      if (c < 0x20) return syntaxError();
      if (c == '\\') {
        ++p_;
        if (!escape(decoded)) return false;
      } else if (end_ - p_ >= 3 && isLineSeparator(p_)) {
        decoded.append(p_, 3);
        p_ += 3;
      } else {
        ++p_;
        utf8::append(utf8::kReplacement, decoded);  // a byte that starts no valid sequence
      }
      n = plainRun(std::string_view(p_, std::size_t(end_ - p_)), Stops::Read);
    }
  }

  // Elements are read onto a stack shared by all arrays and moved into their
  // array once it is whole, so that the array is allocated once, at its size.
  bool array(Value& out, int depth) {
    const std::size_t base = items_.size();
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
      items_.emplace_back();
      if (!token(items_.back(), depth + 1)) return false;
      first = false;
    }
    if (*p_ == '}') return syntaxError();
    ++p_;
    out.reset(Kind::Array);
    Value* into = out.adopt<Value>(items_.size() - base, source_);
    for (std::size_t i = base; i < items_.size(); ++i) new (into++) Value(detail::Relocate(), items_[i]);
    items_.resize(base);
    return true;
  }

  // A member name that is not a string counts as a repeated name, but only
  // once it has been read as a token: a malformed one is a syntax failure.
  // An opening bracket is a whole token by itself.
  bool nonStringName(int depth) {
    char c = *p_;
    if (c == '[' || c == '{') return fail(ReadFailure::DuplicateName);
    if (c != '-' && !isAsciiDigit(c) && c != 't' && c != 'f' && c != 'n') return syntaxError();
    Value scratch;
    if (!token(scratch, depth)) return false;
    return fail(ReadFailure::DuplicateName);
  }

  bool object(Value& out, int depth) {
    const std::size_t base = members_.size();
    std::unordered_set<std::string_view> seen;
    bool ascending = true;  // every name so far after the one before it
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
      // The name is read into its member, where it stays put while the
      // object is read, so the names seen can be views of it.
      Member& member = members_.emplace_back();
      if (!string(member.first)) return false;
      if (options_.strict && !noteName(base, seen, ascending)) return fail(ReadFailure::DuplicateName);
      if (depth + 1 > options_.maxDepth) return tooDeep();
      skipSpace();
      if (p_ == end_ || *p_ != ':') return syntaxError();
      ++p_;
      if (!value(member.second, depth + 1)) return false;
      first = false;
    }
    ++p_;
    out.reset(Kind::Object);
    out.text_.flag_ = !options_.strict;  // the lenient reader keeps text order and repeats
    moveMembers(base, ascending, out);
    return true;
  }

  // Moves the members read from `base` on into their object, sorted by name
  // unless the object keeps text order, and allocates the object once.
  void moveMembers(std::size_t base, bool ascending, Value& out) {
    Member* into = out.adopt<Member>(members_.size() - base, source_);
    auto relocate = [&into](Member& m) {
      new (into++) Member(std::piecewise_construct, std::forward_as_tuple(detail::Relocate(), m.first),
                          std::forward_as_tuple(detail::Relocate(), m.second));
    };
    if (!options_.strict || ascending) {
      for (std::size_t i = base; i < members_.size(); ++i) relocate(members_[i]);
    } else {
      order_.clear();
      for (std::size_t i = base; i < members_.size(); ++i) order_.push_back(i);
      std::sort(order_.begin(), order_.end(),
                [&](std::size_t a, std::size_t b) { return members_[a].first.view() < members_[b].first.view(); });
      for (std::size_t i : order_) relocate(members_[i]);
    }
    members_.resize(base);
  }

  // Checks the name of the last member against those before it from `base`.
  // Names written in ascending order, as services often write them, need one
  // comparison each and no sorting. Otherwise small objects are searched in
  // place; larger ones switch to a hash set so that a huge object cannot make
  // the check quadratic. The set holds views of names in `members_`, a deque,
  // whose elements stay where they are while members are added after them
  // and while nested objects read and drop theirs.
  bool noteName(std::size_t base, std::unordered_set<std::string_view>& seen, bool& ascending) const {
    const std::size_t last = members_.size() - 1;
    const std::string_view name = members_[last].first.view();
    if (ascending) {
      ascending = last == base || members_[last - 1].first.view() < name;
      if (ascending) return true;
    }
    if (last - base < kLinearKeyLimit) {
      for (std::size_t i = base; i < last; ++i) {
        if (members_[i].first == name) return false;
      }
      return true;
    }
    if (seen.empty()) {
      for (std::size_t i = base; i < last; ++i) seen.insert(members_[i].first.view());
    }
    return seen.insert(name).second;
  }

  Source* source_;
  const char* p_;
  const char* begin_;
  const char* end_;
  ReadOptions options_;
  ReadError* err_;
  // Values of the containers being read, innermost last.
  std::deque<Value> items_;
  std::deque<Member> members_;
  std::vector<std::size_t> order_;
  std::string unescaped_;
};

bool decode(std::string_view text, Value& out, ReadOptions options, ReadError* err) {
  out = Value();
  if (Parser(text, nullptr, options, err).run(out)) return true;
  out = Value();
  return false;
}

bool decodeTaken(std::string&& text, Value& out, ReadOptions options, ReadError* err) {
  out = Value();
  // The parser holds the source while it reads, and the containers read keep
  // it after; with none, it goes with the parser.
  auto* source = new Source(std::move(text));
  if (Parser(source->text(), source, options, err).run(out)) return true;
  out = Value();
  return false;
}

}  // namespace platform::json
