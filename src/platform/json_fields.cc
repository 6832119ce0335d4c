/*
 * Each overload gets the member from the object's find and checks its kind before it touches the
 * field. The list overloads clear the field only once the member's kind is right, then append item
 * by item. A wrong item partway through therefore leaves the items before it in the field.
 */
#include "platform/json_fields.h"

namespace platform::json {

namespace {

bool wrongType(std::string_view name, ReadError* err) {
  *err = ReadError{ReadFailure::WrongType, 0, std::string(name)};
  return false;
}

}  // namespace

bool readField(const Value& object, std::string_view name, std::string& field, ReadError* err) {
  const Value* v = object.find(name);
  if (v == nullptr || v->isNull()) return true;
  if (!v->isString()) return wrongType(name, err);
  field = v->text();
  return true;
}

bool readField(const Value& object, std::string_view name, bool& field, ReadError* err) {
  const Value* v = object.find(name);
  if (v == nullptr || v->isNull()) return true;
  if (!v->isBool()) return wrongType(name, err);
  field = v->isTrue();
  return true;
}

bool readField(const Value& object, std::string_view name, std::vector<std::string>& field, ReadError* err) {
  const Value* v = object.find(name);
  if (v == nullptr || v->isNull()) return true;
  if (!v->isArray()) return wrongType(name, err);
  field.clear();
  for (const Value& item : v->items()) {
    if (!item.isString()) return wrongType(name, err);
    field.emplace_back(item.text());
  }
  return true;
}

bool readField(const Value& object, std::string_view name, std::vector<std::pair<std::string, std::string>>& field,
               ReadError* err) {
  const Value* v = object.find(name);
  if (v == nullptr || v->isNull()) return true;
  if (!v->isObject()) return wrongType(name, err);
  field.clear();
  for (const Member& m : v->members()) {
    if (!m.second.isString()) return wrongType(name, err);
    field.emplace_back(m.first, m.second.text());
  }
  return true;
}

bool readField(const Value& object, std::string_view name, Value& field, ReadError*) {
  // A member present as null is copied as well, unlike in the other overloads.
  if (const Value* v = object.find(name)) field = *v;
  return true;
}

}  // namespace platform::json
