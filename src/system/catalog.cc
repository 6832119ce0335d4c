/*
 * Decodes the compiled-in catalog.json once per process into Operation entries and answers lookups
 * over them. Every public function here reads the one Catalog built by catalog(). A missing text,
 * a decode error, a missing or non-array "operations" member or any entry that fails to read
 * leaves that Catalog empty and invalid, and catalogFailure reports it. forEachMember names each
 * field once, so decoding and operationRecord share one member list and one order.
 */
#include "system/catalog.h"

#include <type_traits>

#include "system/embedded.h"
#include "platform/json_fields.h"
#include "platform/json_reader.h"

namespace {

// The members of an entry, in their field order, each named once for both
// decoding and writing.
template <class Entry, class Visit>
void forEachMember(Entry& op, Visit&& visit) {
  // The JSON names differ from some field names: entryId goes by "id" and operationId by "op".
  // rules is not listed, so it is neither decoded nor written.
  visit("id", op.entryId);
  visit("op", op.operationId);
  visit("command", op.command);
  visit("method", op.method);
  visit("path", op.path);
  visit("scope", op.scope);
  visit("description", op.description);
  visit("enabled", op.enabled);
  visit("reason", op.reason);
  visit("write", op.write);
  visit("idempotent", op.idempotent);
  visit("example", op.example);
  visit("inputSchema", op.inputSchema);
}

// The decoded document and its entries, or neither when either is broken.
struct Catalog {
  platform::json::Value document;
  std::vector<Operation> operations;
  bool valid = false;
};

bool decodeOperation(const platform::json::Value& entry, Operation& op) {
  bool valid = true;
  // Once a member fails, the && skips the reads of every later member, which keep their defaults,
  // and the result is false.
  forEachMember(op, [&](std::string_view name, auto& field) {
    platform::json::ReadError err;
    valid = valid && platform::json::readField(entry, name, field, &err);
  });
  // rules is looked up from the operation id even when a read failed.
  op.rules = operationRules(op.operationId);
  return valid;
}

Catalog decodeCatalog() {
  Catalog catalog;
  std::optional<std::string_view> text = embeddedFile("catalog.json");
  platform::json::ReadError err;
  // Read as a taken text: its texts point into one copy and its containers
  // sit in a few chunks, rather than each allocating on its own.
  if (!text || !platform::json::decode(std::string(*text), catalog.document, &err)) return Catalog{};
  const platform::json::Value* entries = catalog.document.find("operations");
  if (entries == nullptr || !entries->isArray()) return Catalog{};
  // Sized first so each entry decodes in place. One failing entry throws away the whole catalog,
  // document included, so callers never see a partial list.
  catalog.operations.resize(entries->items().size());
  for (std::size_t i = 0; i < catalog.operations.size(); ++i) {
    if (!decodeOperation(entries->items()[i], catalog.operations[i])) return Catalog{};
  }
  catalog.valid = true;
  return catalog;
}

const Catalog& catalog() {
  // A function-local static is built on first use, and C++ makes that start-up thread-safe, so the
  // embedded text is decoded once however many callers ask.
  static const Catalog decoded = decodeCatalog();
  return decoded;
}

}  // namespace

MaybeFailure catalogFailure() {
  if (catalog().valid) return std::nullopt;
  return plainError("the embedded operation catalog is invalid");
}

const platform::json::Value& catalogDocument() { return catalog().document; }

const std::vector<Operation>& operations() { return catalog().operations; }

std::optional<std::vector<std::string>> pathParams(std::string_view path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    // A segment counts only when it both starts with '{' and ends with '}'. Example:
    // "/teams/{team}/keys/{id}" splits into "", "teams", "{team}", "keys" and "{id}", giving
    // ["team", "id"]. "/keys" gives nothing, "{}" gives an empty name and "a{b}" gives none.
    if (segment.size() >= 2 && segment.front() == '{' && segment.back() == '}') {
      names.emplace_back(segment.substr(1, segment.size() - 2));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (names.empty()) return std::nullopt;
  return names;
}

const Operation* findOperation(std::string_view key) {
  // A linear scan in catalog order: when one entry's command words equal an earlier entry's
  // operation id, the earlier entry is returned.
  for (const Operation& op : operations()) {
    if (op.command == key || op.operationId == key) return &op;
  }
  return nullptr;
}

const Operation* findOperationBy(bool (*pick)(const OperationRules& rules)) {
  for (const Operation& op : operations()) {
    if (pick(op.rules)) return &op;
  }
  return nullptr;
}

platform::json::Value operationRecord(const Operation& op) {
  platform::json::Value r = platform::json::Value::record();
  forEachMember(op, [&](std::string_view name, const auto& field) {
    using Field = std::decay_t<decltype(field)>;
    // bool and string fields are wrapped as JSON scalars. The remaining members, example and
    // inputSchema, are already JSON values and are set directly.
    if constexpr (std::is_same_v<Field, bool>) {
      r.set(std::string(name), platform::json::Value::boolean(field));
    } else if constexpr (std::is_same_v<Field, std::string>) {
      r.set(std::string(name), platform::json::Value::string(field));
    } else {
      r.set(std::string(name), field);
    }
  });
  return r;
}
