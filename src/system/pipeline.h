#pragma once

#include <functional>
#include <optional>
#include <string>

#include "system/call_context.h"
#include "system/catalog.h"
#include "system/failure.h"
#include "system/input.h"
#include "system/request.h"

// The road of one operation, shared by every front end: the checks before
// anything is read or sent, the input, the call context, the idempotency key,
// then the exchange with its pages.

// What a run of one operation asks for beyond its input.
struct RunControls {
  bool confirmed = false;      // --yes
  bool dryRun = false;         // --dry-run
  bool all = false;            // --all
  std::string idempotencyKey;  // given by the caller, or empty
};

// True for the operations that revoke or delete and so run only with --yes.
bool needsConfirmation(const Operation& operation);

// A write that may be previewed with a dry run.
bool allowsDryRun(const Operation& operation);

// The one listing that --all may follow.
bool allowsAllPages(const Operation& operation);

// The checks that come before anything is read or sent: confirmation of
// destructive calls, --all only for record list, dry runs only for writes that
// allow them.
MaybeFailure policy(const Operation& operation, const RunControls& controls);

// How long a caller's idempotency key may be; every text that states the
// bound renders these.
inline constexpr std::size_t kMinIdempotencyKeyLength = 8;
inline constexpr std::size_t kMaxIdempotencyKeyLength = 128;

// The idempotency key of a call: the caller's (checked), else a new random one
// for idempotent writes that are really sent, else none.
struct IdempotencyKey {
  std::string key;
  bool generated = false;  // made here, so the caller must be shown it
};
Result<IdempotencyKey> idempotencyKey(const Operation& operation, const RunControls& controls);

// A call ready to be sent.
struct PreparedCall {
  const Operation* operation = nullptr;
  RequestInput input;
  CallContext context;
  IdempotencyKey key;
  bool all = false;  // follow the pages
  // Keep the data of a single page as the text it came in (see ServiceCall).
  bool dataAsText = false;
};

// How a front end gathers the request of an operation from what its caller gave.
using InputStep = std::function<Result<RequestInput>()>;

// Every step before the exchange, in the one order both front ends run:
// policy, input, call context, idempotency key.
Result<PreparedCall> prepareCall(const Operation& operation, const RunControls& controls, const InputStep& input,
                                 const CallSettings& settings);

// How far following the pages has come: pages and rows read so far.
using PageProgress = std::function<void(std::size_t pages, std::size_t rows)>;

// A page read while following pages: the cursor that fetched it (null for the
// first page) and its rows.
struct PageRead {
  const platform::json::Value& fetchedBy;
  const platform::json::Value& rows;
};

// Watches a walk over the pages for a front end that shows only part of it:
// `onPage` hears of every page read and says whether to read on. With
// `endAtBound`, a walk that would pass the row bound ends before that page
// instead of failing; either way the last page's "nextCursor" says where the
// rest starts.
struct PageWatch {
  std::function<bool(const PageRead&)> onPage;
  bool endAtBound = false;
  // The rows a call that reads one page keeps of it (see AnswerReader).
  std::optional<RowKeep> keepRows;
};

// Sends the call and, when it asks for all pages, follows them within their
// bounds, leaving every row in the last page; `progress` (when set) hears of
// every page read, and `watch` may end the walk early.
Response perform(const PreparedCall& call, const PageProgress& progress = nullptr, const PageWatch& watch = {});

// The refusal of a disabled operation, naming it in the meta.
Response unavailable(const Operation& operation);

// True when the service marked the data as truncated or partial.
bool incomplete(const platform::json::Value& data);
bool incomplete(const Response& answer);

// The failure that ends a run whose data is incomplete.
Failure partialResult();
