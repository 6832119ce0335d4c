#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "mcp/bridge.h"
#include "mcp/continuation.h"
#include "mcp/session.h"
#include "platform/files.h"
#include "platform/stream.h"

// The result budget: every tool result keeps its text block and its
// structured content within a number of bytes, because agent hosts refuse or
// set aside large results. A listing shows the rows that fit and a
// continuation for the rest; any other answer is cut where it is largest.

inline constexpr std::size_t kMinResultBytes = 4096;
inline constexpr std::size_t kDefaultMaxResultBytes = 32768;
inline constexpr std::size_t kMaxResultBytes = 16777216;

struct ResultBudget {
  std::size_t maxBytes = kDefaultMaxResultBytes;
  // Where results over the budget are also written whole; not open for nowhere.
  platform::OpenDirectory dir;
};

// A listing call as the budget sees it: where it resumes, and the pages it
// read, each with the service cursor that fetched it.
struct ListingCall {
  std::string tool;
  std::string binding;
  platform::json::Value sentCursor;  // the service cursor the call starts from, or null
  std::size_t skip = 0;    // rows of the first page shown by an earlier result
  bool resumed = false;    // continues an earlier result of the same call
  bool all = false;
  struct Page {
    platform::json::Value fetchedBy;
    std::size_t rows = 0;
  };
  std::vector<Page> pages;
  std::size_t bytesSeen = 0;
};

// Reads the `cursor` argument of a listing: a continuation is checked
// against the call's other arguments and replaced in `call` by the service
// cursor it stands for (none for numbered pages); the walk over all pages is
// set to stop once the budget is full. A refused cursor is an argument error.
MaybeFailure startListing(const Operation& operation, const std::string& tool, const platform::json::Value& arguments,
                          const ResultBudget& budget, ToolCall& call, ListingCall& listing);

// The tool result of `outcome` within the budget; `listing` is set for a
// listing. A result written to a file names it; one that cannot be written
// says why, and so does a line on `log`.
platform::json::Value budgetedResult(CallOutcome outcome, const ListingCall* listing, const ResultBudget& budget,
                                     const Era& era, platform::OutStream& log);

// A result of the server's own making (discovery's) within the budget.
platform::json::Value budgetedContent(platform::json::Value structured, const ResultBudget& budget, const Era& era);
