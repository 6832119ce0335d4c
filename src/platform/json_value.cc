#include "platform/json_value.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>

namespace platform::json {

void Text::assign(std::string_view s) {
  free();
  // Texts come from bounded inputs; a longer one is a fault, not data.
  if (s.size() > UINT32_MAX) throw std::length_error("JSON text too long");
  size_ = static_cast<std::uint32_t>(s.size());
  if (s.size() <= kInline) {
    std::memcpy(inline_, s.data(), s.size());
    return;
  }
  char* copy = new char[s.size()];
  std::memcpy(copy, s.data(), s.size());
  data_ = copy;
  mode_ = Mode::Owned;
}

void Text::borrow(const char* data, std::size_t size) {
  if (size <= kInline) {
    assign(std::string_view(data, size));
    return;
  }
  free();
  data_ = data;
  size_ = static_cast<std::uint32_t>(size);
  mode_ = Mode::Borrowed;
}

void Text::swap(Text& other) noexcept {
  // The inline bytes span the pointer too: swapping them swaps either.
  char held[kInline];
  std::memcpy(held, inline_, kInline);
  std::memcpy(inline_, other.inline_, kInline);
  std::memcpy(other.inline_, held, kInline);
  std::swap(size_, other.size_);
  std::swap(mode_, other.mode_);
  std::swap(verbatim_, other.verbatim_);
}

Text::Text(Text&& other) noexcept : Text() {
  if (other.mode_ == Mode::Borrowed) {
    assign(other.view());
    verbatim_ = other.verbatim_;
  } else {
    swap(other);
  }
}

Text& Text::operator=(Text other) noexcept {
  swap(other);
  return *this;
}

namespace {

using Chunk = std::unique_ptr<std::max_align_t[]>;
constexpr std::size_t kFirstChunk = std::size_t(1) << 16;

// The first chunk of the last document this thread let go of, for the next
// one: allocated and freed for every small document, it cost more than the
// reading of the document, for freed memory goes back to the system and
// comes back untouched.
thread_local Chunk spareChunk;

Chunk allocateChunk(std::size_t size) {
  if (size == kFirstChunk && spareChunk) return std::move(spareChunk);
  std::size_t units = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  return Chunk(new std::max_align_t[units]);  // left uninitialized: untouched pages cost nothing
}

}  // namespace

Source::~Source() {
  if (firstChunk_ && !spareChunk) spareChunk = std::move(chunks_.front());
}

void* Source::allocate(std::size_t bytes) {
  // Blocks and texts are kept at the alignment of the values in them.
  constexpr std::size_t kAlign = alignof(detail::ElementBlock);
  constexpr std::size_t kLargestChunk = std::size_t(1) << 20;
  bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (bytes > left_) {
    auto newChunk = [this](std::size_t size) {
      chunks_.push_back(allocateChunk(size));
      return reinterpret_cast<char*>(chunks_.back().get());
    };
    // Chunks double up to a megabyte; what would take a quarter of one gets
    // a chunk of its own, so that the chunk being filled is not cut short.
    std::size_t chunk = chunkSize_ == 0 ? kFirstChunk : std::min(2 * chunkSize_, kLargestChunk);
    if (bytes > chunk / 4) return newChunk(bytes);
    firstChunk_ = firstChunk_ || (chunkSize_ == 0 && chunks_.empty());
    chunkSize_ = chunk;
    next_ = newChunk(chunk);
    left_ = chunk;
  }
  void* at = next_;
  next_ += bytes;
  left_ -= bytes;
  return at;
}

namespace {

using detail::ElementBlock;

template <class Element>
Element* elementsOf(ElementBlock* b) {
  return std::launder(reinterpret_cast<Element*>(b + 1));
}

template <class Element>
ElementBlock* allocateBlock(std::size_t capacity) {
  // Containers come from bounded inputs; a larger one is a fault, not data.
  if (capacity > UINT32_MAX) throw std::length_error("JSON container too large");
  static_assert(alignof(Element) <= alignof(ElementBlock) && sizeof(ElementBlock) % alignof(Element) == 0);
  void* memory = ::operator new(sizeof(ElementBlock) + capacity * sizeof(Element));
  ElementBlock* b = new (memory) ElementBlock();
  b->capacity = static_cast<std::uint32_t>(capacity);
  return b;
}

// Moves `n` elements to uninitialized storage at `to`, walking backwards when
// `to` lies above `from` in the same block. Elements keep the texts they point
// into: they stay in a container that holds the same source. When growing,
// `to` is in another block, where `>` is unspecified: std::greater orders
// any two pointers.
template <class Element>
void relocate(Element* from, std::size_t n, Element* to) {
  auto move = [](Element& src, Element* dst) {
    if constexpr (std::is_same_v<Element, Member>) {
      new (dst) Member(std::piecewise_construct, std::forward_as_tuple(detail::Relocate(), src.first),
                       std::forward_as_tuple(detail::Relocate(), src.second));
    } else {
      new (dst) Value(detail::Relocate(), src);
    }
    src.~Element();
  };
  if (std::greater<>()(to, from)) {
    for (std::size_t i = n; i-- > 0;) move(from[i], to + i);
  } else {
    for (std::size_t i = 0; i < n; ++i) move(from[i], to + i);
  }
}

// A block in its source's room is full at its size and goes with the source.
bool inSource(const ElementBlock* b) { return b->capacity == 0; }
std::size_t capacityOf(const ElementBlock* b) { return inSource(b) ? b->size : b->capacity; }

template <class Element>
void destroyBlock(ElementBlock* b) noexcept {
  Element* elements = elementsOf<Element>(b);
  for (std::uint32_t i = 0; i < b->size; ++i) elements[i].~Element();
  if (!inSource(b)) ::operator delete(b);
}

template <class Element>
ElementBlock* copyBlock(const ElementBlock* from) {
  if (from == nullptr || from->size == 0) return nullptr;
  ElementBlock* b = allocateBlock<Element>(from->size);
  const Element* source = elementsOf<Element>(const_cast<ElementBlock*>(from));
  Element* elements = elementsOf<Element>(b);
  for (; b->size < from->size; ++b->size) new (elements + b->size) Element(source[b->size]);
  return b;
}

template <class Element>
std::span<Element> spanOf(ElementBlock* b) {
  if (b == nullptr) return {};
  return {elementsOf<Element>(b), b->size};
}

std::span<const Member>::iterator lowerBound(std::span<const Member> members, std::string_view name) {
  return std::lower_bound(members.begin(), members.end(), name,
                          [](const Member& m, std::string_view n) { return m.first.view() < n; });
}

}  // namespace

void Value::destroyStorage() noexcept {
  if (isArray() || isObject()) {
    if (ElementBlock* b = block(); b != nullptr) {
      Source* source = b->source;
      isArray() ? destroyBlock<Value>(b) : destroyBlock<Member>(b);
      // Released after the texts that point into it.
      if (source != nullptr) source->release();
    }
    setBlock(nullptr);
  } else {
    text_.free();
  }
}

void Value::reset(Kind kind) {
  destroyStorage();
  text_.kind_ = kind;
  text_.flag_ = false;
  if (kind == Kind::Array || kind == Kind::Object) setBlock(nullptr);
}

template <class Element>
Element* Value::room(std::size_t n) {
  ElementBlock* b = block();
  std::size_t size = b != nullptr ? b->size : 0;
  std::size_t capacity = b != nullptr ? capacityOf(b) : 0;
  if (capacity - size < n) {
    ElementBlock* grown = allocateBlock<Element>(std::max({size + n, 2 * capacity, std::size_t(4)}));
    if (b != nullptr) {
      relocate(elementsOf<Element>(b), size, elementsOf<Element>(grown));
      grown->size = b->size;
      grown->source = b->source;
      if (!inSource(b)) ::operator delete(b);
    }
    setBlock(b = grown);
  }
  return elementsOf<Element>(b) + size;
}

template <class Element>
Element* Value::adopt(std::size_t n, Source* source) {
  if (n == 0) return nullptr;  // nothing inside can point into the source
  if (n > UINT32_MAX) throw std::length_error("JSON container too large");
  ElementBlock* b = nullptr;
  if (source != nullptr) {
    b = new (source->allocate(sizeof(ElementBlock) + n * sizeof(Element))) ElementBlock();
    source->retain();
    b->source = source;
  } else {
    b = allocateBlock<Element>(n);
  }
  b->size = static_cast<std::uint32_t>(n);
  setBlock(b);
  return elementsOf<Element>(b);
}

template Value* Value::adopt<Value>(std::size_t, Source*);
template Member* Value::adopt<Member>(std::size_t, Source*);

// A copy owns all its texts, so it needs no source.
Value::Value(const Value& other) {
  text_.kind_ = other.kind();
  text_.flag_ = other.text_.flag_;
  if (isArray()) {
    setBlock(copyBlock<Value>(other.block()));
  } else if (isObject()) {
    setBlock(copyBlock<Member>(other.block()));
  } else {
    text_ = other.text_;
  }
}

// A container moves with its block, which holds the source; a lone text owns
// its bytes.
Value::Value(Value&& other) noexcept {
  if (other.isArray() || other.isObject()) {
    setBlock(other.block());
    other.setBlock(nullptr);
  } else {
    text_ = std::move(other.text_);
  }
  text_.kind_ = other.kind();
  text_.flag_ = other.text_.flag_;
}

Value::Value(detail::Relocate relocate, Value& other) noexcept : text_(relocate, other.text_) {
  text_.kind_ = other.text_.kind_;
  text_.flag_ = other.text_.flag_;
  // What is left behind is an empty null: the block, if any, moved here.
  other.text_.kind_ = Kind::Null;
  other.text_.flag_ = false;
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
  new (this) Value(detail::Relocate(), taken);
  return *this;
}

std::span<const Value> Value::items() const {
  return isArray() ? spanOf<const Value>(block()) : std::span<const Value>();
}

std::span<Value> Value::items() { return isArray() ? spanOf<Value>(block()) : std::span<Value>(); }

std::span<const Member> Value::members() const {
  return isObject() ? spanOf<const Member>(block()) : std::span<const Member>();
}

void Value::push(Value item) {
  if (!isArray()) reset(Kind::Array);
  new (room<Value>(1)) Value(std::move(item));
  ++block()->size;
}

Value Value::boolean(bool b) {
  Value v;
  v.text_.kind_ = Kind::Bool;
  v.text_.flag_ = b;
  return v;
}

Value Value::number(std::string_view literal) {
  Value v;
  v.text_.kind_ = Kind::Number;  // a text kind, like the null it replaces
  v.text_.assign(literal);
  return v;
}

Value Value::integer(long long n) { return number(std::to_string(n)); }

Value Value::string(std::string_view s) {
  Value v;
  v.text_.kind_ = Kind::String;
  v.text_.assign(s);
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.reset(Kind::Array);
  if (items.empty()) return v;
  Value* room = v.room<Value>(items.size());
  for (Value& item : items) new (room++) Value(std::move(item));
  v.block()->size = static_cast<std::uint32_t>(items.size());
  return v;
}

Value Value::object() {
  Value v;
  v.reset(Kind::Object);
  return v;
}

Value Value::record() {
  Value v = object();
  v.text_.flag_ = true;
  return v;
}

const Value* Value::find(std::string_view name) const {
  if (!isObject()) return nullptr;
  std::span<const Member> all = members();
  if (keepsOrder()) {
    for (const Member& m : all) {
      if (m.first == name) return &m.second;
    }
    return nullptr;
  }
  auto it = lowerBound(all, name);
  return it != all.end() && it->first == name ? &it->second : nullptr;
}

Value* Value::find(std::string_view name) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(name));
}

Value& Value::set(std::string_view name, Value value) {
  if (!isObject()) reset(Kind::Object);
  if (Value* existing = find(name)) {
    *existing = std::move(value);
    return *existing;
  }
  std::size_t at = keepsOrder() ? members().size() : std::size_t(lowerBound(members(), name) - members().begin());
  Text key(name);  // before the block may move: `name` may be one of its names
  Member* end = room<Member>(1);
  Member* slot = end - (members().size() - at);
  relocate(slot, std::size_t(end - slot), slot + 1);
  new (slot) Member(std::move(key), std::move(value));
  ++block()->size;
  return slot->second;
}

Value& Value::append(std::string_view name, Value value) {
  if (!keepsOrder()) *this = record();
  Text key(name);  // before the block may move: `name` may be one of its names
  Member* slot = room<Member>(1);
  new (slot) Member(std::move(key), std::move(value));
  ++block()->size;
  return slot->second;
}

bool Value::operator==(const Value& other) const {
  if (kind() != other.kind() || text_.flag_ != other.text_.flag_) return false;
  if (isArray()) return std::ranges::equal(items(), other.items());
  if (isObject()) return std::ranges::equal(members(), other.members());
  return text_ == other.text_;
}

}  // namespace platform::json
