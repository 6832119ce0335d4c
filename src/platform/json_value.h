#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::json {

class Value;
class Text;
template <bool kBuild>
class Parser;
using Member = std::pair<Text, Value>;

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// The JSON text that values were read from, and the room the reader gave the
// containers read from it: their element blocks and the texts it had to
// decode. Every container read from it holds a reference, so texts in them
// point into it instead of each owning a copy, and the reader allocates once
// per chunk, not once per container: a large answer is held once, not twice.
class Source {
 public:
  explicit Source(std::string text) : text_(std::move(text)) {}
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  std::string_view text() const { return text_; }

 private:
  template <bool kBuild>
  friend class Parser;
  friend class Value;
  void retain() { ++refs_; }
  void release() {
    if (--refs_ == 0) delete this;
  }
  // `bytes` of room, aligned for any value, that lives as long as the source.
  void* allocate(std::size_t bytes);

  std::string text_;
  std::atomic<std::size_t> refs_ = 0;
  std::vector<std::unique_ptr<std::max_align_t[]>> chunks_;
  std::size_t chunkSize_ = 0;
  bool firstChunk_ = false;  // chunks_[0] is of the first chunk's size
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

namespace detail {
// Moves a value read by the reader into its container as it is, texts still
// pointing into the source: only the reader, which knows the container holds
// the source, may do this.
struct Relocate {
  explicit Relocate() = default;
};

// The block of a non-empty array or object: this header, then its elements.
// The block holds the source its texts may point into. A block the reader
// made lives in the source's room, exactly full, and goes with the source;
// one made or grown later is the value's own, on the heap.
struct ElementBlock {
  Source* source = nullptr;
  std::uint32_t size = 0;
  std::uint32_t capacity = 0;  // 0 for a block in the source's room
};
}  // namespace detail

// The text of a string, a number literal or a member name. A short text is
// held inline; a longer one owns its bytes, or, inside a container read by
// `decode`, points into that container's source. A copy or a move never points
// into a source, so a text taken out of its container never outlives what it
// points into.
class Text {
 public:
  Text() noexcept { inline_[0] = 0; }
  explicit Text(std::string_view s) : Text() { assign(s); }
  Text(const Text& other) : Text() {
    assign(other.view());
    verbatim_ = other.verbatim_;
  }
  Text(Text&& other) noexcept;
  Text(detail::Relocate, Text& other) noexcept : size_(other.size_), mode_(other.mode_), verbatim_(other.verbatim_) {
    std::memcpy(inline_, other.inline_, kInline);  // the pointer too, when there is one
    other.size_ = 0;
    other.mode_ = Mode::Inline;
    other.verbatim_ = false;
  }
  Text& operator=(Text other) noexcept;
  ~Text() { free(); }

  std::string_view view() const { return {mode_ == Mode::Inline ? inline_ : data_, size_}; }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // True for a text read as written in a JSON text: valid UTF-8 without
  // anything a JSON string must escape, nor U+2028 or U+2029.
  bool verbatim() const { return verbatim_; }

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) { return a.view() <=> b.view(); }
  friend std::strong_ordering operator<=>(const Text& a, std::string_view b) { return a.view() <=> b; }

 private:
  template <bool kBuild>
  friend class Parser;
  friend class Value;
  static constexpr std::size_t kInline = 8;
  enum class Mode : std::uint8_t { Inline, Owned, Borrowed };

  // Points into a source that the enclosing container keeps alive.
  void borrow(const char* data, std::size_t size);
  void assign(std::string_view s);
  void free() {
    if (mode_ == Mode::Owned) delete[] data_;
    mode_ = Mode::Inline;
    size_ = 0;
    verbatim_ = false;
  }
  void swap(Text& other) noexcept;

  union {
    const char* data_;
    char inline_[kInline];
  };
  std::uint32_t size_ = 0;
  Mode mode_ = Mode::Inline;
  bool verbatim_ = false;
  // The kind and flag of the value that holds this text, kept here so that a
  // value is no larger than its text: large listings are millions of them.
  // Text's own operations leave them as they are.
  Kind kind_ = Kind::Null;
  bool flag_ = false;
};

// A JSON value. Numbers keep the literal text they were read with, so ids of
// 19 digits and exact decimals pass through unchanged. Object members are kept
// sorted by the bytes of their names, unless the object was made with
// `record()`, which keeps the order in which members were added.
class Value {
 public:
  Value() noexcept = default;
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value(detail::Relocate, Value& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  // Most values of a listing own nothing (their texts point into the source),
  // so the check that there is anything to release is made here, inline.
  ~Value() {
    if (holdsText() ? text_.mode_ == Text::Mode::Owned : block() != nullptr) destroyStorage();
  }

  static Value boolean(bool b);
  static Value number(std::string_view literal);
  static Value integer(long long n);
  static Value string(std::string_view s);
  static Value array(std::vector<Value> items = {});
  static Value object();
  static Value record();

  Kind kind() const { return text_.kind_; }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isNumber() const { return kind() == Kind::Number; }
  bool isString() const { return kind() == Kind::String; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isObject() const { return kind() == Kind::Object; }
  bool isTrue() const { return isBool() && text_.flag_; }
  bool keepsOrder() const { return isObject() && text_.flag_; }

  // The text of a string, or the literal of a number; empty for containers.
  // It stays valid while the value lives unchanged.
  std::string_view text() const { return holdsText() ? text_.view() : std::string_view(); }
  // The elements of an array, or none.
  std::span<const Value> items() const;
  std::span<Value> items();
  // The members of an object, or none.
  std::span<const Member> members() const;

  // Object access. `find` returns null when the member is absent.
  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);
  bool has(std::string_view name) const { return find(name) != nullptr; }
  // Adds or replaces a member (a value of another kind becomes an empty
  // object first); returns the stored value.
  Value& set(std::string_view name, Value value);
  // Adds a member at the end of a record, a name it holds already included, as
  // the lenient reader keeps repeats (a value of another kind becomes an empty
  // record first); returns the stored value.
  Value& append(std::string_view name, Value value);
  // Appends an element (a value of another kind becomes an empty array first).
  void push(Value item);

  bool operator==(const Value& other) const;

 private:
  template <bool kBuild>
  friend class Parser;
  friend class Writer;
  bool holdsText() const { return kind() != Kind::Array && kind() != Kind::Object; }
  // An array's or object's elements live in a block whose address is kept in
  // the text's inline bytes; an empty container has none.
  detail::ElementBlock* block() const {
    detail::ElementBlock* b;
    std::memcpy(&b, text_.inline_, sizeof b);
    return b;
  }
  void setBlock(detail::ElementBlock* b) { std::memcpy(text_.inline_, &b, sizeof b); }
  // Makes this an empty value of `kind`, switching the storage in use.
  void reset(Kind kind);
  void destroyStorage() noexcept;
  // Room for `n` more elements at the end of this array or object.
  template <class Element>
  Element* room(std::size_t n);
  // For the reader: storage for exactly `n` elements, which the caller
  // constructs, in this empty array or object, which then holds `source`.
  template <class Element>
  Element* adopt(std::size_t n, Source* source);

  // A string's or number's text; for an array or object, only its kind, its
  // flag and its block.
  Text text_;
};

static_assert(sizeof(Text) == 16 && sizeof(Value) == 16, "values stay small: listings hold millions of them");

}  // namespace platform::json
