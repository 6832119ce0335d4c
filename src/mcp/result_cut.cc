#include "mcp/result_cut.h"

#include <algorithm>
#include <vector>

#include "mcp/exact_numbers.h"
#include "platform/json_writer.h"

namespace {

// Past this many cuts the data is not worth showing in pieces.
constexpr int kMaxCuts = 256;

// What the next cut shortens: of the non-empty arrays, objects and strings
// holding at least half of the largest, the deepest, and of those the
// largest. A first search finds the largest; a second, from half of it,
// prefers a part within it, so that a long list inside one element is
// shortened rather than the element dropped. In the first search an object
// counts at half its size: a part holding a quarter of it is shortened before
// the object loses members, which are each named and unlike one another; an
// object whose size is spread over many small members loses those at its end.
struct Candidate {
  platform::json::Value* value = nullptr;
  std::string path;
  std::size_t size = 0;
  std::size_t depth = 0;
};

struct Search {
  std::size_t atLeast = 0;
  bool deepest = false;
  bool objectsAtHalf = false;
  Candidate best;
};

std::size_t leafSize(const platform::json::Value& value) {
  if (value.isNumber()) return value.text().size();
  return compactSize(value);
}

std::string pathText(const std::vector<std::string>& segments) {
  std::string path;
  for (const std::string& segment : segments) path += segment;
  return path;
}

void consider(Search* search, platform::json::Value& value, const std::vector<std::string>& segments,
              std::size_t size) {
  if (search == nullptr) return;
  if (value.isObject() && search->objectsAtHalf) size /= 2;
  if (size < search->atLeast) return;
  Candidate& best = search->best;
  bool deeper = search->deepest && segments.size() > best.depth;
  bool level = !search->deepest || segments.size() == best.depth;
  if (best.value == nullptr || deeper || (level && size > best.size)) {
    best = {&value, pathText(segments), size, segments.size()};
  }
}

std::size_t measure(platform::json::Value& value, std::vector<std::string>& segments, Search* search);

// The compact size of `member` with its name, offering the parts of its value
// to `search`; `segments` is the path of the object holding it.
std::size_t measureMember(const platform::json::Member& member, std::vector<std::string>& segments,
                          Search* search) {
  if (search != nullptr) segments.push_back(std::string(".").append(member.first));
  // The value is this function's to cut; only the span of members is const.
  std::size_t size = leafSize(platform::json::Value::string(member.first)) + 1 +
                     measure(const_cast<platform::json::Value&>(member.second), segments, search);
  if (search != nullptr) segments.pop_back();
  return size;
}

// The compact size of `value`, offering each non-empty array, object and
// string at or below it to `search`. `segments` is its path.
std::size_t measure(platform::json::Value& value, std::vector<std::string>& segments, Search* search) {
  std::size_t size = 0;
  if (value.isArray()) {
    std::span<platform::json::Value> items = value.items();
    size = 2 + (items.empty() ? 0 : items.size() - 1);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (search != nullptr) segments.push_back(std::string("[").append(std::to_string(i)).append("]"));
      size += measure(items[i], segments, search);
      if (search != nullptr) segments.pop_back();
    }
    if (!items.empty()) consider(search, value, segments, size);
    return size;
  }
  if (value.isObject()) {
    std::span<const platform::json::Member> members = value.members();
    size = 2 + (members.empty() ? 0 : members.size() - 1);
    for (const platform::json::Member& member : members) size += measureMember(member, segments, search);
    if (!members.empty()) consider(search, value, segments, size);
    return size;
  }
  size = leafSize(value);
  if (value.isString() && !value.text().empty()) consider(search, value, segments, size);
  return size;
}

// The part of the envelope outside its meta (its data or error) that the next
// cut shortens.
Candidate nextCut(platform::json::Value& envelope) {
  auto searchAll = [&](Search search) {
    for (const platform::json::Member& member : envelope.members()) {
      if (member.first == "meta") continue;
      std::vector<std::string> segments{std::string(member.first)};
      measure(const_cast<platform::json::Value&>(member.second), segments, &search);
    }
    return search.best;
  };
  Candidate largest = searchAll(Search{.objectsAtHalf = true, .best = {}});
  if (largest.value == nullptr) return largest;
  return searchAll(Search{.atLeast = largest.size - largest.size / 2, .deepest = true, .best = {}});
}

std::size_t overBudget(const platform::json::Value& envelope, std::size_t maxBytes) {
  std::size_t largest = structuredSize(envelope);
  return largest > maxBytes ? largest - maxBytes : 0;
}

// Keeps the elements of `array` that fit in `target` bytes; returns how many.
std::size_t shortenArray(platform::json::Value& array, std::size_t target) {
  std::span<platform::json::Value> items = array.items();
  std::vector<std::string> unnamed;
  std::size_t used = 2;
  std::size_t kept = 0;
  for (; kept < items.size(); ++kept) {
    used += (kept > 0 ? 1 : 0) + measure(items[kept], unnamed, nullptr);
    if (used > target) break;
  }
  platform::json::Value shorter = platform::json::Value::array();
  for (std::size_t i = 0; i < kept; ++i) shorter.push(std::move(items[i]));
  array = std::move(shorter);
  return kept;
}

// Keeps the members of `object` that fit in `target` bytes, the first as
// written; returns how many.
std::size_t shortenObject(platform::json::Value& object, std::size_t target) {
  std::span<const platform::json::Member> members = object.members();
  std::vector<std::string> unnamed;
  std::size_t used = 2;
  std::size_t kept = 0;
  for (; kept < members.size(); ++kept) {
    used += (kept > 0 ? 1 : 0) + measureMember(members[kept], unnamed, nullptr);
    if (used > target) break;
  }
  bool record = object.keepsOrder();
  platform::json::Value shorter = record ? platform::json::Value::record() : platform::json::Value::object();
  for (std::size_t i = 0; i < kept; ++i) {
    // Moved, as the values are this function's to cut; a record keeps any
    // repeated name, as it was read.
    auto& value = const_cast<platform::json::Value&>(members[i].second);
    if (record) {
      shorter.append(members[i].first, std::move(value));
    } else {
      shorter.set(members[i].first, std::move(value));
    }
  }
  object = std::move(shorter);
  return kept;
}

// Drops at least `excess` bytes from the end of `text`, never inside a
// character; returns the bytes kept.
std::size_t shortenString(platform::json::Value& text, std::size_t excess) {
  std::string_view whole = text.text();
  std::size_t keep = whole.size() > excess ? whole.size() - excess : 0;
  while (keep > 0 && (static_cast<unsigned char>(whole[keep]) & 0xC0) == 0x80) --keep;
  // Copied before the value it points into is replaced.
  std::string kept(whole.substr(0, keep));
  text = platform::json::Value::string(kept);
  return keep;
}

// The bytes of a string, the elements of an array, the members of an object.
std::size_t partCount(const platform::json::Value& part) {
  if (part.isString()) return part.text().size();
  return part.isArray() ? part.items().size() : part.members().size();
}

// Shortens `part`, of `size` bytes, by at least `excess` bytes where it can;
// returns what it kept, counted as partCount counts.
std::size_t shorten(platform::json::Value& part, std::size_t size, std::size_t excess) {
  if (part.isString()) return shortenString(part, excess);
  std::size_t target = size > excess ? size - excess : 0;
  return part.isArray() ? shortenArray(part, target) : shortenObject(part, target);
}

platform::json::Value leftOutEntry(const std::string& path, std::size_t kept, std::size_t total, bool bytes) {
  platform::json::Value entry = platform::json::Value::object();
  entry.set("path", platform::json::Value::string(path));
  entry.set(bytes ? "keptBytes" : "kept", platform::json::Value::integer(static_cast<long long>(kept)));
  entry.set(bytes ? "totalBytes" : "total", platform::json::Value::integer(static_cast<long long>(total)));
  return entry;
}

// The envelope with nothing of its outcome but whether it failed and how.
platform::json::Value bareEnvelope(const platform::json::Value& envelope, const platform::json::Value& note) {
  platform::json::Value bare = platform::json::Value::record();
  const platform::json::Value* ok = envelope.find("ok");
  bool failed = ok != nullptr && !ok->isTrue();
  bare.set("ok", platform::json::Value::boolean(!failed));
  if (const platform::json::Value* error = envelope.find("error"); failed && error != nullptr) {
    platform::json::Value code = platform::json::Value::object();
    if (const platform::json::Value* name = error->find("code");
        name != nullptr && name->isString() && name->text().size() < 64) {
      code.set("code", *name);
    }
    if (const platform::json::Value* exit = error->find("exit")) code.set("exit", *exit);
    bare.set("error", std::move(code));
  } else {
    bare.set("data", platform::json::Value());
  }
  bare.set("meta", platform::json::Value::object());
  setCutNote(bare, note);
  return bare;
}

}  // namespace

std::size_t compactSize(const platform::json::Value& value) {
  std::size_t size = 0;
  platform::json::write(value, platform::json::Style::Compact, [&](std::string_view piece) {
    size += piece.size();
    return true;
  });
  return size;
}

std::size_t structuredSize(const platform::json::Value& value) {
  return compactSize(value) + 2 * inexactNumbers(value);
}

bool fitsBudget(const platform::json::Value& envelope, std::size_t maxBytes) {
  return overBudget(envelope, maxBytes) == 0;
}

void setCutNote(platform::json::Value& envelope, platform::json::Value note) {
  platform::json::Value* meta = envelope.find("meta");
  if (meta == nullptr || !meta->isObject()) meta = &envelope.set("meta", platform::json::Value::object());
  meta->set("cut", std::move(note));
}

platform::json::Value cutObject(platform::json::Value envelope, std::size_t maxBytes,
                                const platform::json::Value& note) {
  platform::json::Value leftOut = platform::json::Value::array();
  for (int round = 0; round <= kMaxCuts; ++round) {
    platform::json::Value shown = note;
    shown.set("leftOut", leftOut);
    setCutNote(envelope, std::move(shown));
    std::size_t excess = overBudget(envelope, maxBytes);
    if (excess == 0) return envelope;
    Candidate best = nextCut(envelope);
    if (best.value == nullptr || round == kMaxCuts) break;
    bool bytes = best.value->isString();
    std::size_t total = partCount(*best.value);
    std::size_t kept = shorten(*best.value, best.size, excess);
    // A part cut again keeps its first total.
    bool again = false;
    for (platform::json::Value& entry : leftOut.items()) {
      if (entry.find("path")->text() == best.path) {
        entry.set(bytes ? "keptBytes" : "kept", platform::json::Value::integer(static_cast<long long>(kept)));
        again = true;
      }
    }
    if (!again) leftOut.push(leftOutEntry(best.path, kept, total, bytes));
  }
  return bareEnvelope(envelope, note);
}
