/*
 * Finds the first tool argument whose JSON kind its input schema does not allow and turns it into
 * an ArgumentError. mismatch walks the schema and the value together: it follows local "$ref",
 * tries "anyOf" and "oneOf" through anyBranch, checks "type", then descends into object members
 * and array items. Along the way it builds the member path, such as "metrics[0].fieldId". It
 * returns the first Mismatch found. checkArgumentTypes phrases that Mismatch as a sentence and a
 * hint, and records the expected and received kinds in the details.
 */
#include "mcp/argument_types.h"

#include <string>
#include <vector>

#include "platform/text.h"

namespace {

// The pattern of the service's decimal ids.
constexpr std::string_view kIdPattern = "^[1-9][0-9]{0,18}$";
// Past this depth of nesting the rest is left to the service.
constexpr int kMaxDepth = 64;

// One refusal: the path of the member, the types the schema allows there, the kind actually given,
// and whether the slot holds ids.
struct Mismatch {
  std::string member;
  std::vector<std::string_view> expected;
  std::string_view received;
  bool id = false;
};

// The name of a value's kind as it appears in the message and in "received".
std::string_view kindName(const platform::json::Value& value) {
  switch (value.kind()) {
    case platform::json::Kind::Null: return "null";
    case platform::json::Kind::Bool: return "boolean";
    case platform::json::Kind::Number: return "number";
    case platform::json::Kind::String: return "string";
    case platform::json::Kind::Array: return "array";
    case platform::json::Kind::Object: return "object";
  }
  // Reached only for a kind outside the cases above, since every case returns.
  return "value";
}

// True for a number literal with no fractional part, as JSON Schema's
// "integer" asks: 5, 5.0 and 5e2 are integers, 5.5 and 5e-1 are not.
bool integral(std::string_view literal) {
  // A leading minus is skipped; point counts the digits before the decimal point and is then moved
  // by the exponent. Every digit at or past point must be zero. For "5e2", digits "5" and point 3
  // give true. For "1.50e1", digits "150" and point 2 leave only the "0" past it, so true. For
  // "5.5", digits "55" and point 1 leave a "5", so false. For "5e-1", point 0 leaves the "5", so
  // false.
  std::size_t i = literal.starts_with('-') ? 1 : 0;
  std::string digits;
  while (i < literal.size() && platform::isAsciiDigit(literal[i])) digits += literal[i++];
  long long point = static_cast<long long>(digits.size());
  if (i < literal.size() && literal[i] == '.') {
    for (++i; i < literal.size() && platform::isAsciiDigit(literal[i]); ++i) digits += literal[i];
  }
  if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    bool negative = i < literal.size() && literal[i] == '-';
    if (i < literal.size() && (literal[i] == '-' || literal[i] == '+')) ++i;
    long long exponent = 0;
    for (; i < literal.size() && platform::isAsciiDigit(literal[i]); ++i) {
      // Any exponent past the number of digits moves the point past them all.
      if (exponent < 100000) exponent = exponent * 10 + (literal[i] - '0');
    }
    point += negative ? -exponent : exponent;
  }
  for (std::size_t d = 0; d < digits.size(); ++d) {
    if (static_cast<long long>(d) >= point && digits[d] != '0') return false;
  }
  return true;
}

bool matches(std::string_view type, const platform::json::Value& value) {
  if (type == "string") return value.isString();
  if (type == "number") return value.isNumber();
  if (type == "integer") return value.isNumber() && integral(value.text());
  if (type == "boolean") return value.isBool();
  if (type == "object") return value.isObject();
  if (type == "array") return value.isArray();
  if (type == "null") return value.isNull();
  // A type name not listed above accepts any value.
  return true;
}

// The plain types a schema's "type" names; none when it names none.
std::vector<std::string_view> typesOf(const platform::json::Value& schema) {
  std::vector<std::string_view> types;
  const platform::json::Value* type = schema.find("type");
  if (type == nullptr) return types;
  // "type" may be a single string or an array of them; items of the array that are not strings are
  // skipped.
  if (type->isString()) types.push_back(type->text());
  for (const platform::json::Value& item : type->items()) {
    if (item.isString()) types.push_back(item.text());
  }
  return types;
}

// The member's own name: "fieldId" of "metrics[0].fieldId", "select" of "select[2]".
std::string_view ownName(std::string_view member) {
  std::size_t dot = member.rfind('.');
  if (dot != std::string_view::npos) member.remove_prefix(dot + 1);
  return member.substr(0, member.find('['));
}

bool holdsIds(const platform::json::Value& schema, const std::vector<std::string_view>& types,
              std::string_view member) {
  // Only a schema that allows a string can hold ids. Its slot counts as holding ids if its
  // "pattern" is exactly the id pattern, or if the member's own name is "id" or ends in "Id" or
  // "Ids"; "metrics[0].fieldId" counts through "fieldId".
  bool text = false;
  for (std::string_view type : types) text = text || type == "string";
  if (!text) return false;
  const platform::json::Value* pattern = schema.find("pattern");
  if (pattern != nullptr && pattern->isString() && pattern->text() == kIdPattern) return true;
  std::string_view name = ownName(member);
  return name == "id" || name.ends_with("Id") || name.ends_with("Ids");
}

// The schema a local "$ref" points to, or null.
const platform::json::Value* resolved(const platform::json::Value& root, const platform::json::Value& ref) {
  // Only refs within the same schema are followed: "#" is the root, and "#/a/b" follows "a" then
  // "b" through find from the root, with each step used as written; any other form, or a step not
  // found, gives null.
  if (!ref.isString()) return nullptr;
  std::string_view path = ref.text();
  if (path == "#") return &root;
  if (!path.starts_with("#/")) return nullptr;
  const platform::json::Value* at = &root;
  for (std::string_view step : platform::split(path.substr(2), '/')) {
    at = at->find(step);
    if (at == nullptr) return nullptr;
  }
  return at;
}

std::optional<Mismatch> mismatch(const platform::json::Value& root, const platform::json::Value& schema,
                                 const platform::json::Value& value, const std::string& member, int depth);

std::optional<Mismatch> anyBranch(const platform::json::Value& root, const platform::json::Value& branches,
                                  const platform::json::Value& value, const std::string& member, int depth) {
  // If any branch accepts the value, there is no mismatch. Otherwise the first failing branch
  // whose own types fit the value's kind is reported, since its fault lies deeper. For example,
  // given anyOf [{"type":"string"}, {"type":"object","properties":{"a":{"type":"integer"}}}] and
  // {"a":"x"}, the mismatch at "a" is reported. When no branch fits, one shallow mismatch at this
  // member lists every branch's types, and it is marked as an id slot if any branch's mismatch
  // was.
  std::optional<Mismatch> deeper;
  Mismatch shallow{member, {}, kindName(value)};
  for (const platform::json::Value& branch : branches.items()) {
    std::optional<Mismatch> found = mismatch(root, branch, value, member, depth + 1);
    if (!found) return std::nullopt;
    // A branch that is a "$ref" is read for its types through one level of resolution; a ref that
    // does not resolve adds no types.
    const platform::json::Value* target = branch.has("$ref") ? resolved(root, *branch.find("$ref")) : &branch;
    std::vector<std::string_view> types = target != nullptr ? typesOf(*target) : std::vector<std::string_view>{};
    bool kindFits = false;
    for (std::string_view type : types) kindFits = kindFits || matches(type, value);
    if (kindFits && !deeper) deeper = found;
    for (std::string_view type : types) shallow.expected.push_back(type);
    shallow.id = shallow.id || found->id;
  }
  return deeper ? deeper : std::optional<Mismatch>(shallow);
}

std::optional<Mismatch> mismatch(const platform::json::Value& root, const platform::json::Value& schema,
                                 const platform::json::Value& value, const std::string& member, int depth) {
  // A schema that is not an object, or one nested past kMaxDepth, accepts the value.
  if (depth > kMaxDepth || !schema.isObject()) return std::nullopt;
  // A "$ref" replaces the whole schema here, so its sibling keywords are not checked, and a ref
  // that does not resolve accepts the value.
  if (const platform::json::Value* ref = schema.find("$ref")) {
    const platform::json::Value* target = resolved(root, *ref);
    return target != nullptr ? mismatch(root, *target, value, member, depth + 1) : std::nullopt;
  }
  // Both keywords are treated alike: one accepting branch is enough. A value that passes them is
  // still checked against this schema's own "type" and members below.
  for (const char* choice : {"anyOf", "oneOf"}) {
    const platform::json::Value* branches = schema.find(choice);
    if (branches != nullptr && branches->isArray() && !branches->items().empty()) {
      if (std::optional<Mismatch> found = anyBranch(root, *branches, value, member, depth)) return found;
    }
  }
  std::vector<std::string_view> types = typesOf(schema);
  if (!types.empty()) {
    bool fits = false;
    for (std::string_view type : types) fits = fits || matches(type, value);
    // holdsIds is only asked once the kind is wrong, so a flagged id is a non-string, such as a
    // number, given where the schema wants a string id.
    if (!fits) return Mismatch{member, types, kindName(value), holdsIds(schema, types, member)};
  }
  if (value.isObject()) {
    const platform::json::Value* properties = schema.find("properties");
    const platform::json::Value* others = schema.find("additionalProperties");
    for (const platform::json::Member& entry : value.members()) {
      const platform::json::Value* inner = properties != nullptr ? properties->find(entry.first) : nullptr;
      // A member with no schema in "properties" falls back to "additionalProperties"; a boolean
      // there is not an object and so accepts anything, and a member with neither schema is not
      // checked. Members are checked in the value's order, and the first mismatch wins.
      if (inner == nullptr) inner = others;
      std::string name = member.empty() ? std::string(entry.first) : member + "." + std::string(entry.first);
      if (inner != nullptr) {
        if (std::optional<Mismatch> found = mismatch(root, *inner, entry.second, name, depth + 1)) return found;
      }
    }
  }
  if (value.isArray()) {
    // Only a single "items" schema, applied to every element, is checked; elements are named by
    // index from 0, as "select[2]".
    if (const platform::json::Value* items = schema.find("items"); items != nullptr && items->isObject()) {
      std::size_t index = 0;
      for (const platform::json::Value& item : value.items()) {
        std::string name = member + "[" + std::to_string(index++) + "]";
        if (std::optional<Mismatch> found = mismatch(root, *items, item, name, depth + 1)) return found;
      }
    }
  }
  return std::nullopt;
}

// "a string", "an integer", "null": a type as a sentence names it.
std::string named(std::string_view type) {
  // Only a, i and o count as vowels, which covers "an array", "an integer" and "an object" among
  // the known types.
  if (type == "null") return "null";
  bool vowel = type.starts_with('a') || type.starts_with('i') || type.starts_with('o');
  return (vowel ? "an " : "a ") + std::string(type);
}

std::string typeList(const std::vector<std::string_view>& types) {
  std::vector<std::string> names;
  for (std::string_view type : types) names.push_back(named(type));
  return platform::listOf(names, " or ");
}

}  // namespace

std::optional<ArgumentError> checkArgumentTypes(const platform::json::Value& schema,
                                                const platform::json::Value& arguments, std::string_view prefix) {
  // The schema is passed as both root and current schema, so "$ref" resolves within the tool's own
  // input schema, and prefix starts every member path.
  std::optional<Mismatch> found = mismatch(schema, schema, arguments, std::string(prefix), 0);
  if (!found) return std::nullopt;
  std::string message = found->member + " must be " + typeList(found->expected) + ", not " + named(found->received);
  // For example: "limit must be an integer, not a string; nothing was sent", with the id clause
  // inserted before "; nothing was sent" for an id slot.
  if (found->id) message += ": ids are JSON strings, because a number may already have been rounded on its way here";
  message += "; nothing was sent";
  // An id slot's hint asks for the exact string a tool returned, not the schema's type list, so
  // the id is never rebuilt from a number.
  std::string hint = found->id ? "Pass " + found->member + " as a string holding the id exactly as a tool returned it."
                               : "Pass " + found->member + " as " + typeList(found->expected) + ".";
  ArgumentError error = argumentError(found->member, std::move(message), std::move(hint));
  platform::json::Value expected = platform::json::Value::array();
  for (std::string_view type : found->expected) expected.push(platform::json::Value::string(type));
  error.details.set("expected", std::move(expected));
  error.details.set("received", platform::json::Value::string(found->received));
  return error;
}
