#pragma once

#include <span>
#include <string>
#include <string_view>

namespace platform {

// Appends one CSV record: fields separated by ",", ended by "\n". A field is
// quoted when it holds ",", a double quote, CR or LF, begins with white space,
// or is exactly "\."; inside quotes a double quote is doubled.
void appendCsvRecord(std::span<const std::string_view> fields, std::string& out);

}  // namespace platform
