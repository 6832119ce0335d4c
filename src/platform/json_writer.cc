#include "platform/json_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/json_string.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace platform::json {

namespace {

// True when a text read as written holds "<", ">" or "&", which html
// escaping writes otherwise. "<" and ">" differ only in the bit that 2 sets.
bool needsLook(std::string_view s) {
  return bytes::any(
      s, [](bytes::Block b) { return ((b | 2) == '>') | (b == '&'); },
      [](unsigned char c) { return c == '<' || c == '>' || c == '&'; });
}

// The string a writer appends to, written through a cursor: one check for
// room per append instead of the string's own per call. Bytes past the
// cursor are scratch until `finish` cuts the string to what was written.
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out), start_(out.size()), used_(out.size()) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  void put(char c) { *room(1) = c; ++used_; }
  void put(std::string_view s) {
    if (s.empty()) return;  // an empty view may have no data to copy from
    std::memcpy(room(s.size()), s.data(), s.size());
    used_ += s.size();
  }
  // `"` + s + `"`, for a text that needs no escape.
  void quoted(std::string_view s) {
    char* p = room(s.size() + 2);
    p[0] = '"';
    if (!s.empty()) std::memcpy(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
    used_ += s.size() + 2;
  }
  std::string_view written() const { return {out_.data(), used_}; }
  std::size_t size() const { return used_; }
  void clear() { used_ = 0; }
  void finish() { out_.resize(used_); }

 private:
  char* room(std::size_t n) {
    if (out_.size() - used_ < n) grow(n);
    return out_.data() + used_;
  }
  // Exposed bytes are filled with zeros first, so a reservation is exposed
  // step by step, each step as large as what this sink wrote so far: the
  // bytes are filled about once, however short the writes into one string.
  // Beyond the reservation, the string doubles.
  void grow(std::size_t n) {
    constexpr std::size_t kFirstStep = 256;
    std::size_t want = used_ + n;
    if (want > out_.capacity()) {
      out_.resize(std::max(want, 2 * out_.size()));
      return;
    }
    std::size_t written = used_ > start_ ? used_ - start_ : 0;
    out_.resize(std::min(out_.capacity(), want + std::max(written, kFirstStep)));
  }

  std::string& out_;
  std::size_t start_;
  std::size_t used_;
};

// Writes `s` as a quoted JSON string; invalid UTF-8 becomes U+FFFD.
void writeString(std::string_view s, Sink& out, bool escapeHtml);

}  // namespace

// What every writer shares: where it writes, its layout, and the pieces it
// hands over.
class Layout {
 public:
  Layout(Sink& out, Style style, const Emit* emit = nullptr) : out_(out), style_(style), emit_(emit) {}

  // Hands what is gathered to `emit` once it passes this size, and keeps going
  // after a failed piece only to finish the walk cheaply.
  static constexpr std::size_t kPiece = 1 << 16;
  bool failed = false;

 protected:
  void handOver() {
    if (emit_ == nullptr || out_.size() < kPiece) return;
    if (!failed && !(*emit_)(out_.written())) failed = true;
    out_.clear();
  }

  void newline(int level) {
    if (style_ != Style::IndentedHtml) return;
    out_.put('\n');
    for (int i = 0; i < level; ++i) out_.put("  ");
  }

  void nameSeparator() {
    if (style_ == Style::IndentedHtml) {
      out_.put(": ");
    } else {
      out_.put(':');
    }
  }

  // A text read as written is copied as it is unless html escaping finds a
  // character in it to write otherwise.
  void text(std::string_view t, bool verbatim) {
    bool escapeHtml = style_ != Style::Compact;
    if (verbatim && !(escapeHtml && needsLook(t))) {
      out_.quoted(t);
    } else {
      writeString(t, out_, escapeHtml);
    }
  }

  Sink& out_;
  Style style_;
  const Emit* emit_;
};

class Writer : public Layout {
 public:
  using Layout::Layout;

  // One value and a line break, for values written a line each.
  void line(const Value& v) {
    value(v, 0);
    out_.put('\n');
    handOver();
  }

  void value(const Value& v, int level) {
    switch (v.kind()) {
      case Kind::Null: out_.put("null"); break;
      case Kind::Bool: out_.put(v.isTrue() ? "true" : "false"); break;
      case Kind::Number: out_.put(v.text()); break;
      case Kind::String: text(v.text_.view(), v.text_.verbatim()); break;
      case Kind::Array: array(v, level); break;
      case Kind::Object: object(v, level); break;
    }
  }

 private:
  void array(const Value& v, int level) {
    out_.put('[');
    bool first = true;
    for (const Value& item : v.items()) {
      if (!first) out_.put(',');
      first = false;
      newline(level + 1);
      value(item, level + 1);
      handOver();
    }
    if (!v.items().empty()) newline(level);
    out_.put(']');
  }

  void object(const Value& v, int level) {
    out_.put('{');
    bool first = true;
    for (const Member& m : v.members()) {
      if (!first) out_.put(',');
      first = false;
      newline(level + 1);
      text(m.first.view(), m.first.verbatim());
      nameSeparator();
      value(m.second, level + 1);
      handOver();
    }
    if (!v.members().empty()) newline(level);
    out_.put('}');
  }
};

// Writes a value of a checked text in place: what `Writer` writes of the
// value `decode` reads from it, member order included.
class TextWriter : public Layout {
 public:
  TextWriter(Sink& out, Style style, const Emit* emit, const Rewrite* rewrite)
      : Layout(out, style, emit), rewrite_(rewrite) {}

  // One value and a line break, for values written a line each.
  void line(const TextValue& v) {
    value(v, 0);
    out_.put('\n');
    handOver();
  }

  void value(const TextValue& v, int level) {
    if (writtenAsItStands(v)) return;
    switch (v.kind()) {
      case Kind::String: string(v.raw().substr(1, v.raw().size() - 2)); break;
      case Kind::Array: array(v, level); break;
      case Kind::Object: object(v, level); break;
      default: out_.put(v.raw());  // literals and numbers as written
    }
  }

 private:
  // A member as the strict reader keeps it: its name decoded, and as shown
  // (rewritten); each a view of the text or of a string in `made_`.
  struct Named {
    std::string_view name;
    std::string_view shown;
    TextValue value;
    bool verbatim;  // shown as it stands in the text
  };

  // A member as it stands in the text: its name, and its bytes from the
  // name's opening quote to the end of its value.
  struct Whole {
    std::string_view name;
    std::string_view bytes;
  };

  // A container whose bytes are its compact text is copied as it stands,
  // unless html escaping or the rewrite would change something in it.
  bool writtenAsItStands(const TextValue& v) {
    if (!v.asWritten() || !copiable(v.raw())) return false;
    copy(v.raw());
    return true;
  }

  // True when compact text is written as it stands: not indented, and
  // holding nothing that html escaping or the rewrite would change.
  bool copiable(std::string_view raw) {
    if (style_ == Style::IndentedHtml) return false;
    if (style_ == Style::CompactHtml && needsLook(raw)) return false;
    return rewrite_ == nullptr || !(*rewrite_)(raw, rewritten_);
  }

  // Bytes written as they stand; a large piece is handed over without a copy.
  void copy(std::string_view raw) {
    if (emit_ == nullptr || raw.size() < kPiece) {
      out_.put(raw);
      return;
    }
    if (!failed && out_.size() > 0 && !(*emit_)(out_.written())) failed = true;
    out_.clear();
    if (!failed && !(*emit_)(raw)) failed = true;
  }

  // What stands between a string's quotes, decoded and rewritten.
  void string(std::string_view raw) {
    std::string_view t = stringText(raw, scratch_);
    bool verbatim = t.data() == raw.data();
    if (rewrite_ != nullptr && (*rewrite_)(t, rewritten_)) {
      t = rewritten_;
      verbatim = false;
    }
    text(t, verbatim);
  }

  void array(const TextValue& v, int level) {
    out_.put('[');
    Elements items(v);
    TextValue item;
    bool first = true;
    while (items.next(item)) {
      if (!first) out_.put(',');
      first = false;
      newline(level + 1);
      value(item, level + 1);
      handOver();
    }
    if (!first) newline(level);
    out_.put(']');
  }

  void object(const TextValue& v, int level) {
    out_.put('{');
    bool any = v.unsorted() && v.partsAsWritten() && copiable(v.raw()) ? sortedAsWritten(v, level)
               : v.unsorted() || renames(v)                              ? gathered(v, level)
                                                                         : inOrder(v, level);
    if (any) newline(level);
    out_.put('}');
  }

  // Members in the order of the text, which is the order of their names.
  bool inOrder(const TextValue& v, int level) {
    Elements members(v);
    TextValue member;
    std::string_view name;
    bool first = true;
    while (members.next(member, &name)) {
      separate(first, level);
      string(name);
      nameSeparator();
      value(member, level + 1);
      handOver();
    }
    return !first;
  }

  // Members that are each their compact text, only out of order, as services
  // often write them: each is copied whole, name and value, in the order of
  // the names, which need no decoding to be compared.
  bool sortedAsWritten(const TextValue& v, int level) {
    sorted_.clear();
    Elements members(v);
    TextValue member;
    std::string_view name;
    while (members.next(member, &name)) {
      const char* from = name.data() - 1;  // its opening quote
      const std::string_view value = member.raw();
      sorted_.push_back(Whole{name, std::string_view(from, std::size_t(value.data() + value.size() - from))});
    }
    std::sort(sorted_.begin(), sorted_.end(), [](const Whole& a, const Whole& b) { return a.name < b.name; });
    bool first = true;
    for (const Whole& m : sorted_) {
      separate(first, level);
      copy(m.bytes);
      handOver();
    }
    return !first;
  }

  void separate(bool& first, int level) {
    if (!first) out_.put(',');
    first = false;
    newline(level + 1);
  }

  // True when a rewrite changes a member name of `v`.
  bool renames(const TextValue& v) {
    if (rewrite_ == nullptr) return false;
    Elements members(v);
    TextValue member;
    std::string_view name;
    while (members.next(member, &name)) {
      if ((*rewrite_)(stringText(name, scratch_), rewritten_)) return true;
    }
    return false;
  }

  // Members sorted by name, as the strict reader sorts them. Names that a
  // rewrite changes are sorted again as they are shown, and of names shown
  // alike the last keeps its place with the last one's value, as an object
  // built up member by member keeps it.
  //
  // The members of the objects being written this way are kept on one
  // stack, innermost last, and so are the names that had to be made.
  bool gathered(const TextValue& v, int level) {
    const std::size_t base = named_.size();
    const std::size_t madeBase = made_.size();
    Elements members(v);
    TextValue member;
    std::string_view raw;
    while (members.next(member, &raw)) {
      std::string_view name = stringText(raw, scratch_);
      bool verbatim = name.data() == raw.data();
      if (!verbatim) name = made_.emplace_back(scratch_);
      std::string_view shown = name;
      if (rewrite_ != nullptr && (*rewrite_)(name, rewritten_)) {
        shown = made_.emplace_back(rewritten_);
        verbatim = false;
      }
      named_.push_back(Named{name, shown, member, verbatim});
    }
    auto all = named_.begin() + static_cast<std::ptrdiff_t>(base);
    std::sort(all, named_.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    // Without a rewrite every name is shown as it is, and already in order.
    if (rewrite_ != nullptr) {
      std::stable_sort(all, named_.end(), [](const Named& a, const Named& b) { return a.shown < b.shown; });
    }
    bool first = true;
    // Indexed, for the members of nested objects are pushed on while it is read.
    for (std::size_t i = base; i < named_.size(); ++i) {
      if (i + 1 < named_.size() && named_[i + 1].shown == named_[i].shown) continue;
      separate(first, level);
      text(named_[i].shown, named_[i].verbatim);
      nameSeparator();
      const TextValue inner = named_[i].value;
      value(inner, level + 1);
      handOver();
    }
    named_.resize(base);
    made_.resize(madeBase);
    return !first;
  }

  const Rewrite* rewrite_;
  std::vector<Whole> sorted_;
  std::string scratch_;
  std::string rewritten_;
  std::vector<Named> named_;
  // A deque, so that views of the names in it stay valid as more are made.
  std::deque<std::string> made_;
};

namespace {

void writeString(std::string_view s, Sink& out, bool escapeHtml) {
  const Stops stops = escapeHtml ? Stops::WriteHtml : Stops::Write;
  out.put('"');
  std::size_t i = 0;
  std::string scratch;
  for (;;) {
    std::size_t n = plainRun(s.substr(i), stops);
    out.put(s.substr(i, n));
    i += n;
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {  // a line separator or a byte that starts no valid sequence
      if (s.size() - i >= 3 && isLineSeparator(s.data() + i)) {
        out.put(s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
        i += 3;
      } else {
        scratch.clear();
        utf8::append(utf8::kReplacement, scratch);
        out.put(scratch);
        ++i;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out.put("\\\""); break;
      case '\\': out.put("\\\\"); break;
      case '\n': out.put("\\n"); break;
      case '\r': out.put("\\r"); break;
      case '\t': out.put("\\t"); break;
      default:
        scratch.assign("\\u00");
        appendHexByte(c, HexCase::Lower, scratch);
        out.put(scratch);
    }
  }
  out.put('"');
}

}  // namespace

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
  Sink sink(out);
  Writer(sink, style).value(value, 0);
  sink.finish();
}

bool write(const Value& value, Style style, const Emit& emit) {
  // The piece grows as the sink needs: a room of a whole piece reserved up
  // front costs each small value (a row measured) more than its writing.
  std::string piece;
  Sink sink(piece);
  Writer writer(sink, style, &emit);
  writer.value(value, 0);
  return !writer.failed && (sink.size() == 0 || emit(sink.written()));
}

bool writeLines(std::span<const Value> values, Style style, const Emit& emit) {
  std::string piece;
  piece.reserve(Layout::kPiece * 2);
  Sink sink(piece);
  Writer writer(sink, style, &emit);
  for (const Value& v : values) {
    writer.line(v);
    if (writer.failed) return false;
  }
  return sink.size() == 0 || emit(sink.written());
}

std::string write(const Value& value, Style style) {
  std::string out;
  write(value, out, style);
  return out;
}

void write(const TextValue& value, std::string& out, Style style, const Rewrite* rewrite) {
  // Room for the value as written, with a margin for escapes.
  if (style != Style::IndentedHtml) {
    std::size_t size = value.raw().size();
    out.reserve(out.size() + size + size / 16);
  }
  Sink sink(out);
  TextWriter(sink, style, nullptr, rewrite).value(value, 0);
  sink.finish();
}

bool write(const TextValue& value, Style style, const Emit& emit, const Rewrite* rewrite) {
  std::string piece;
  Sink sink(piece);
  TextWriter writer(sink, style, &emit, rewrite);
  writer.value(value, 0);
  return !writer.failed && (sink.size() == 0 || emit(sink.written()));
}

bool writeLines(const TextValue& array, Style style, const Emit& emit, const Rewrite* rewrite) {
  std::string piece;
  piece.reserve(Layout::kPiece * 2);
  Sink sink(piece);
  TextWriter writer(sink, style, &emit, rewrite);
  Elements items(array);
  TextValue item;
  while (items.next(item)) {
    writer.line(item);
    if (writer.failed) return false;
  }
  return sink.size() == 0 || emit(sink.written());
}

}  // namespace platform::json
