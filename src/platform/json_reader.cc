#include "platform/json_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>

#include "platform/json_string.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace platform::json {

// What a check reads a value into: nothing.
struct Unbuilt {};

// The scratch room of the parsers of one kind: the stacks of the containers
// being read and the text of the string being decoded. Each thread keeps its
// room from one read to the next, for setting it up afresh cost more than
// reading a small text; a parser that finds its thread's room in use gets
// one of its own.
template <class Slot>
struct Scratch {
  std::deque<Value> items;
  std::deque<Slot> slots;
  std::vector<std::size_t> order;
  std::string unescaped;
  bool busy = false;

  // Texts longer than this are not kept between reads.
  static constexpr std::size_t kKeptText = std::size_t(1) << 16;

  static Scratch& claim(std::unique_ptr<Scratch>& own) {
    thread_local Scratch shared;
    if (shared.busy) {
      own = std::make_unique<Scratch>();
      return *own;
    }
    shared.busy = true;
    return shared;
  }

  // Emptied for the next read: the stacks keep their first block.
  void release() {
    items.clear();
    slots.clear();
    if (unescaped.capacity() > kKeptText) std::string().swap(unescaped);
    if (order.capacity() > kKeptText) std::vector<std::size_t>().swap(order);
    busy = false;
  }
};

// One pass over the text that checks the structure in reading order (syntax,
// duplicate names, depth) and, when `kBuild`, builds the value at the same
// time. A check builds nothing, so the rules are the same code either way.
template <bool kBuild>
class Parser {
 public:
  using Out = std::conditional_t<kBuild, Value, Unbuilt>;
  // What a member is read into while its object is read: a check keeps
  // only the names, to find repeats.
  using Slot = std::conditional_t<kBuild, Member, Text>;

  // Without a source, every text read is copied into its value.
  Parser(std::string_view text, Source* source, ReadOptions options, ReadError* err)
      : source_(source),
        p_(text.data()),
        begin_(p_),
        end_(p_ + text.size()),
        options_(options),
        err_(err),
        room_(Scratch<Slot>::claim(ownRoom_)),
        items_(room_.items),
        slots_(room_.slots),
        order_(room_.order),
        unescaped_(room_.unescaped) {
    if (source_ != nullptr) source_->retain();
  }
  ~Parser() {
    // The values in the scratch stacks may point into the source.
    room_.release();
    if (source_ != nullptr) source_->release();
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Records the containers of a check in `outline`.
  void keepOutline(Outline* outline) { outline_ = outline; }

  // Reads the rest of the string that the text stands inside of, its first
  // `plain` bytes known to need no decoding, into `out`.
  bool restOfStringInto(std::size_t plain, std::string& out) {
    if (!decodeRest(plain)) return false;
    out.swap(unescaped_);
    return true;
  }

  bool run(Out& out) {
    if (!value(out, 0)) return false;
    skipSpace();
    if (p_ != end_) return fail(ReadFailure::TrailingContent);
    // Only containers hold the source: a lone text keeps its own bytes.
    if constexpr (kBuild) {
      if (out.holdsText()) out.text_ = Text(out.text_.view());
    }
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
    const char* from = p_;
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    if constexpr (!kBuild) spaced_ |= p_ != from;
  }

  // A value where one is expected without a separator before it.
  bool value(Out& out, int depth) {
    skipSpace();
    if (p_ == end_) return syntaxError();
    if (*p_ == ']' || *p_ == '}') return fail(ReadFailure::MisplacedClose);
    return token(out, depth);
  }

  bool token(Out& out, int depth) {
    asWritten_ = true;  // until a string or a container says otherwise
    switch (*p_) {
      case '{':
        ++p_;
        return object(out, depth);
      case '[':
        ++p_;
        return array(out, depth);
      case '"':
        if constexpr (kBuild) {
          out.reset(Kind::String);
          return string(&out.text_);
        } else {
          return string(nullptr);
        }
      case 't':
        if constexpr (kBuild) out = Value::boolean(true);
        return literal("true");
      case 'f':
        if constexpr (kBuild) out = Value::boolean(false);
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

  bool number(Out& out) {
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
    if constexpr (kBuild) {
      out.reset(Kind::Number);
      textAt(out.text_, start, std::size_t(p_ - start));
    }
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

  // The `n` bytes at `from`, taken as they are written. A check's names
  // point into the text, which outlives them.
  void textAt(Text& out, const char* from, std::size_t n) {
    if (kBuild && source_ == nullptr) {
      out.assign(std::string_view(from, n));
    } else {
      out.borrow(from, n);
    }
    out.verbatim_ = true;
  }

  // A decoded text, kept in the source's room when there is one.
  void keep(Text& out, const std::string& decoded) {
    if (!kBuild || source_ == nullptr || decoded.size() <= Text::kInline) {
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
  // A string that is not kept (`out` null) is only checked.
  bool string(Text* out) {
    ++p_;  // opening quote
    std::size_t n = plainRun(std::string_view(p_, std::size_t(end_ - p_)), Stops::Read);
    const bool plain = n < std::size_t(end_ - p_) && p_[n] == '"';
    asWritten_ = plain;
    if (plain) {
      if (out != nullptr) textAt(*out, p_, n);
      p_ += n + 1;
      return true;
    }
    if (!decodeRest(n)) return false;
    if (out != nullptr) keep(*out, unescaped_);
    return true;
  }

  // Decodes the rest of a string into `unescaped_`, from `p_` inside it, of
  // which the next `n` bytes are known to be plain; leaves `p_` past its
  // closing quote.
  bool decodeRest(std::size_t n) {
    std::string& decoded = unescaped_;
    decoded.clear();
    for (;;) {
      decoded.append(p_, n);
      p_ += n;
      if (p_ == end_) return syntaxError();
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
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

  // A container of a check opens: its entry in the outline, if one is kept,
  // and the white space seen outside it, kept until it closes.
  struct Opened {
    std::size_t entry = 0;
    bool spacedOutside = false;
  };
  Opened opened() {
    Opened open{0, spaced_};
    spaced_ = false;
    if (outline_ == nullptr) return open;
    outline_->containers.emplace_back();
    open.entry = outline_->containers.size() - 1;
    return open;
  }
  // ... and closes at `p_`, its contents all read: it is as written when
  // they are and no white space stands between them.
  void closed(const Opened& open, bool unsorted, bool contentsAsWritten) {
    const bool partsAsWritten = contentsAsWritten && !spaced_;
    asWritten_ = partsAsWritten && !unsorted;
    spaced_ = open.spacedOutside;
    if (outline_ == nullptr) return;
    outline_->containers[open.entry] =
        Outline::Container{.close = static_cast<std::uint32_t>(p_ - begin_),
                           .after = static_cast<std::uint32_t>(outline_->containers.size()),
                           .unsorted = unsorted,
                           .asWritten = asWritten_,
                           .partsAsWritten = partsAsWritten};
  }

  // Elements are read onto a stack shared by all arrays and moved into their
  // array once it is whole, so that the array is allocated once, at its size.
  bool array(Out& out, int depth) {
    const std::size_t base = items_.size();
    const Opened open = opened();
    bool contentsAsWritten = true;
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
      if constexpr (kBuild) {
        if (!token(items_.emplace_back(), depth + 1)) return false;
      } else {
        Unbuilt item;
        if (!token(item, depth + 1)) return false;
        contentsAsWritten = contentsAsWritten && asWritten_;
      }
      first = false;
    }
    if (*p_ == '}') return syntaxError();
    closed(open, false, contentsAsWritten);
    ++p_;
    if constexpr (kBuild) {
      out.reset(Kind::Array);
      Value* into = out.template adopt<Value>(items_.size() - base, source_);
      for (std::size_t i = base; i < items_.size(); ++i) new (into++) Value(detail::Relocate(), items_[i]);
      items_.resize(base);
    }
    return true;
  }

  // A member name that is not a string counts as a repeated name, but only
  // once it has been read as a token: a malformed one is a syntax failure.
  // An opening bracket is a whole token by itself.
  bool nonStringName(int depth) {
    char c = *p_;
    if (c == '[' || c == '{') return fail(ReadFailure::DuplicateName);
    if (c != '-' && !isAsciiDigit(c) && c != 't' && c != 'f' && c != 'n') return syntaxError();
    Out scratch;
    if (!token(scratch, depth)) return false;
    return fail(ReadFailure::DuplicateName);
  }

  static Text& nameOf(Member& m) { return m.first; }
  static Text& nameOf(Text& name) { return name; }
  static const Text& nameOf(const Member& m) { return m.first; }
  static const Text& nameOf(const Text& name) { return name; }

  // The value of the member just named.
  bool memberValue(Slot& slot, int depth) {
    if constexpr (kBuild) {
      return value(slot.second, depth);
    } else {
      Unbuilt item;
      return value(item, depth);
    }
  }

  bool object(Out& out, int depth) {
    const std::size_t base = slots_.size();
    const Opened open = opened();
    bool contentsAsWritten = true;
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
      // The name is read into its slot, where it stays put while the
      // object is read, so the names seen can be views of it.
      Slot& slot = slots_.emplace_back();
      if (!string(&nameOf(slot))) return false;
      contentsAsWritten = contentsAsWritten && asWritten_;
      if (options_.strict && !noteName(base, seen, ascending)) return fail(ReadFailure::DuplicateName);
      if (depth + 1 > options_.maxDepth) return tooDeep();
      skipSpace();
      if (p_ == end_ || *p_ != ':') return syntaxError();
      ++p_;
      if (!memberValue(slot, depth + 1)) return false;
      contentsAsWritten = contentsAsWritten && asWritten_;
      first = false;
    }
    closed(open, options_.strict && !ascending, contentsAsWritten);
    ++p_;
    if constexpr (kBuild) {
      out.reset(Kind::Object);
      out.text_.flag_ = !options_.strict;  // the lenient reader keeps text order and repeats
      moveMembers(base, ascending, out);
    } else {
      slots_.resize(base);
    }
    return true;
  }

  // Moves the members read from `base` on into their object, sorted by name
  // unless the object keeps text order, and allocates the object once.
  void moveMembers(std::size_t base, bool ascending, Value& out) {
    Member* into = out.adopt<Member>(slots_.size() - base, source_);
    auto relocate = [&into](Member& m) {
      new (into++) Member(std::piecewise_construct, std::forward_as_tuple(detail::Relocate(), m.first),
                          std::forward_as_tuple(detail::Relocate(), m.second));
    };
    if (!options_.strict || ascending) {
      for (std::size_t i = base; i < slots_.size(); ++i) relocate(slots_[i]);
    } else {
      order_.clear();
      for (std::size_t i = base; i < slots_.size(); ++i) order_.push_back(i);
      std::sort(order_.begin(), order_.end(),
                [&](std::size_t a, std::size_t b) { return slots_[a].first.view() < slots_[b].first.view(); });
      for (std::size_t i : order_) relocate(slots_[i]);
    }
    slots_.resize(base);
  }

  // Checks the name of the last member against those before it from `base`.
  // Names written in ascending order, as services often write them, need one
  // comparison each and no sorting. Otherwise small objects are searched in
  // place; larger ones switch to a hash set so that a huge object cannot make
  // the check quadratic. The set holds views of names in `slots_`, a deque,
  // whose elements stay where they are while members are added after them
  // and while nested objects read and drop theirs.
  bool noteName(std::size_t base, std::unordered_set<std::string_view>& seen, bool& ascending) const {
    const std::size_t last = slots_.size() - 1;
    const std::string_view name = nameOf(slots_[last]).view();
    if (ascending) {
      ascending = last == base || nameOf(slots_[last - 1]).view() < name;
      if (ascending) return true;
    }
    if (last - base < kLinearKeyLimit) {
      for (std::size_t i = base; i < last; ++i) {
        if (nameOf(slots_[i]) == name) return false;
      }
      return true;
    }
    if (seen.empty()) {
      for (std::size_t i = base; i < last; ++i) seen.insert(nameOf(slots_[i]).view());
    }
    return seen.insert(name).second;
  }

  Source* source_;
  const char* p_;
  const char* begin_;
  const char* end_;
  ReadOptions options_;
  ReadError* err_;
  Outline* outline_ = nullptr;
  std::unique_ptr<Scratch<Slot>> ownRoom_;
  Scratch<Slot>& room_;
  // Values of the containers being read, innermost last.
  std::deque<Value>& items_;
  std::deque<Slot>& slots_;
  std::vector<std::size_t>& order_;
  std::string& unescaped_;
  // For the outline: whether the value read last is its own compact text,
  // and whether white space was seen in the container being read.
  bool asWritten_ = true;
  bool spaced_ = false;
};

bool decode(std::string_view text, Value& out, ReadOptions options, ReadError* err) {
  out = Value();
  if (Parser<true>(text, nullptr, options, err).run(out)) return true;
  out = Value();
  return false;
}

bool decodeTaken(std::string&& text, Value& out, ReadOptions options, ReadError* err) {
  out = Value();
  // The parser holds the source while it reads, and the containers read keep
  // it after; with none, it goes with the parser.
  auto* source = new Source(std::move(text));
  if (Parser<true>(source->text(), source, options, err).run(out)) return true;
  out = Value();
  return false;
}

bool check(std::string_view text, ReadOptions options, ReadError* err) {
  Unbuilt nothing;
  return Parser<false>(text, nullptr, options, err).run(nothing);
}

bool readStringRest(std::string_view inside, std::size_t plain, std::string& out, ReadError* err) {
  return Parser<false>(inside, nullptr, ReadOptions{}, err).restOfStringInto(plain, out);
}

bool check(std::string_view text, Outline& outline, ReadOptions options, ReadError* err) {
  // Offsets are kept in 32 bits: the outline stays light.
  if (text.size() > UINT32_MAX) throw std::length_error("JSON text too long to outline");
  outline.containers.clear();
  // Room for one container in every 64 bytes, reserved and not touched:
  // grown by doubling, the outline of a large text would be copied and its
  // pages faulted in twice over.
  outline.containers.reserve(text.size() / 64);
  Parser<false> parser(text, nullptr, options, err);
  parser.keepOutline(&outline);
  Unbuilt nothing;
  return parser.run(nothing);
}

}  // namespace platform::json
