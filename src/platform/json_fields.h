#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json_reader.h"
#include "platform/json_value.h"

// Record decoding helpers: each reads a member of `object` into a field.
// Absent or null members leave the field unchanged; a member of the wrong type
// fails with `ReadFailure::WrongType` and the member's name. As everywhere in
// the platform layer, they return true on success.

namespace platform::json {

bool readField(const Value& object, std::string_view name, std::string& field, ReadError* err);
bool readField(const Value& object, std::string_view name, bool& field, ReadError* err);
bool readField(const Value& object, std::string_view name, std::vector<std::string>& field, ReadError* err);
bool readField(const Value& object, std::string_view name, std::vector<std::pair<std::string, std::string>>& field,
               ReadError* err);
// Takes any value, so it never fails; it shares the form of the others so
// that a record is read field by field alike.
bool readField(const Value& object, std::string_view name, Value& field, ReadError* err);

}  // namespace platform::json
