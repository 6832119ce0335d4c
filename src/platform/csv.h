#pragma once

#include <string>
#include <string_view>
#include <vector>

// Appends one CSV record: fields separated by ",", ended by "\n". A field is
// quoted when it holds ",", a double quote, CR or LF, begins with white space,
// or is exactly "\."; inside quotes a double quote is doubled.
void appendCSVRecord(const std::vector<std::string>& fields, std::string& out);
