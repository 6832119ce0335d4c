#pragma once

#include <string>
#include <string_view>

// What a tool's description tells an agent beyond the catalog: what the
// operation does, which ids it needs and where they come from, what it
// returns and its bounds. The write advice and the operation id are added
// where the description is made, from the catalog and the operation rules.
struct ToolText {
  std::string_view operationId;
  std::string text;
  // What the path's "{id}" names and where it comes from, or empty.
  std::string_view id = {};
};

// The text of the operation `operationId` names, or null for one without (a catalog
// newer than this table): its tool then carries the catalog's description.
const ToolText* toolText(std::string_view operationId);

// `text` with its first letter upper case, as a title or a description begins.
std::string capitalized(std::string text);
