/*
 * Runs one operation from its checks to its answer. prepareCall applies the policy, the front
 * end's input step, the call context and the idempotency key, stopping at the first failure, and
 * perform sends what it prepared. With --all, collectPages follows "nextCursor" from the first
 * page, sending the same body plus a cursor each time. It stops when no cursor comes back, a bound
 * is reached or the watch stops it, and it merges every row into the last page. The incomplete
 * checks and partialResult let a front end turn a truncated or partial answer into a failure.
 */
#include "system/pipeline.h"

#include <set>

#include "platform/digest.h"
#include "system/names.h"

namespace {

// e.g. "ab12:x.y-z" (10 characters) passes; a 7-character key, or one with a '/', fails.
bool validIdempotencyKey(const std::string& key) {
  if (key.size() < kMinIdempotencyKeyLength || key.size() > kMaxIdempotencyKeyLength) return false;
  for (char c : key) {
    if (!isNameChar(c) && c != '.' && c != ':') return false;
  }
  return true;
}

// Follows "nextCursor" from the first page within the cursor, row and time
// bounds, and leaves the last page holding every row collected.
MaybeFailure collectPages(const ServiceCall& first, const CallContext& context, platform::json::Value& data,
                          const PageProgress& progress, const PageWatch& watch) {
  if (!data.isObject()) return fail(Code::InvalidResponse, "分页数据无效");
  platform::json::Value* firstRows = data.find("rows");
  if (firstRows == nullptr || !firstRows->isArray()) return fail(Code::InvalidResponse, "分页记录无效");
  // A null value stands for the cursor of the first page, which no cursor fetched.
  const platform::json::Value firstCursor;
  // Without onPage every page is read; onPage may also stop the walk right after the first page.
  bool readOn = !watch.onPage || watch.onPage(PageRead{firstCursor, *firstRows});
  platform::json::Value rows = std::move(*firstRows);
  // The walk's deadline starts only after the first page has been read.
  auto deadline = std::chrono::steady_clock::now() + context.timeout;
  // Each page may take what is left of the time limit.
  CallContext pageContext = context;
  // Every cursor followed so far, so that a cursor the service repeats cannot make the walk loop.
  std::set<std::string, std::less<>> seen;
  // Follow-up calls copy the first body, or start from an empty object, and get "cursor" set each
  // round; they carry an empty idempotency key.
  platform::json::Value body = first.body != nullptr ? *first.body : platform::json::Value::object();
  ServiceCall call{first.operation, first.path, &body, ""};
  platform::json::Value page = std::move(data);
  std::size_t pages = 1;
  if (progress) progress(pages, rows.items().size());
  while (readOn) {
    const platform::json::Value* cursor = page.find("nextCursor");
    if (cursor == nullptr || cursor->isNull()) break;
    // A non-string cursor, one already followed, or one after kMaxAllPages followed cursors ends
    // the walk with InvalidResponse.
    if (!cursor->isString() || seen.count(cursor->text()) > 0 || seen.size() >= kMaxAllPages) {
      return fail(Code::InvalidResponse, "分页游标无效或重复");
    }
    seen.emplace(cursor->text());
    body.set("cursor", *cursor);
    auto left = deadline - std::chrono::steady_clock::now();
    // Each page gets only the time that is left; e.g. with a 30s limit and 28s spent, the next
    // request has 2s.
    if (left <= std::chrono::nanoseconds::zero()) return fail(Code::DeadlineExceeded, "分页读取达到总时限");
    pageContext.timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
    Response next = request(call, pageContext);
    if (next.failure) return next.failure;
    if (!next.data.isObject()) return fail(Code::InvalidResponse, "分页响应无效");
    platform::json::Value* pageRows = next.data.find("rows");
    if (pageRows == nullptr || !pageRows->isArray()) return fail(Code::InvalidResponse, "分页记录无效");
    // Checked before the page's rows are added, so the rows never pass kMaxAllRows; with
    // endAtBound, `page` stays the previous page, whose nextCursor points at the page left unread.
    if (rows.items().size() + pageRows->items().size() > kMaxAllRows) {
      if (watch.endAtBound) break;
      return fail(Code::QuotaExceeded, "客户端读取上限为" + std::to_string(kMaxAllRows) + "条");
    }
    // body's "cursor" now holds the cursor that fetched this page.
    readOn = !watch.onPage || watch.onPage(PageRead{*body.find("cursor"), *pageRows});
    for (platform::json::Value& row : pageRows->items()) rows.push(std::move(row));
    page = std::move(next.data);
    if (progress) progress(++pages, rows.items().size());
  }
  long long count = static_cast<long long>(rows.items().size());
  // The last page keeps its own members, such as nextCursor; its rows are replaced by every row
  // collected, and rowCount is set.
  page.set("rows", std::move(rows));
  page.set("rowCount", platform::json::Value::integer(count));
  data = std::move(page);
  return std::nullopt;
}

}  // namespace

// Every DELETE needs confirmation, whatever its rules say.
bool needsConfirmation(const Operation& op) { return op.method == "DELETE" || op.rules.confirm; }

bool allowsDryRun(const Operation& op) { return op.write && !op.rules.noDryRun; }

bool allowsAllPages(const Operation& op) { return op.rules.allPages; }

MaybeFailure policy(const Operation& op, const RunControls& controls) {
  // Checks run in this order, so a DELETE without --yes is refused as unconfirmed even when --all
  // or --dry-run would also be refused.
  if (needsConfirmation(op) && !controls.confirmed) {
    return fail(Code::ConfirmationRequired, "此操作会撤销或删除资源，请核对后显式传入 --yes", Remedy::Confirm);
  }
  if (controls.all && !allowsAllPages(op)) {
    return fail(Code::InvalidArgument, "--all仅支持record list", Remedy::NoAllPages);
  }
  if (controls.dryRun && !allowsDryRun(op)) {
    return fail(Code::UnsupportedOperation, "此命令不支持dry-run", Remedy::NoDryRun);
  }
  return std::nullopt;
}

Result<IdempotencyKey> idempotencyKey(const Operation& operation, const RunControls& controls) {
  IdempotencyKey out{controls.idempotencyKey, false};
  if (!out.key.empty() && !validIdempotencyKey(out.key)) {
    std::string message = "幂等键必须为";
    message.append(std::to_string(kMinIdempotencyKeyLength))
        .append("～")
        .append(std::to_string(kMaxIdempotencyKeyLength))
        .append("个字母、数字或._:-");
    return fail(Code::InvalidArgument, std::move(message));
  }
  // A key is made only for an idempotent operation outside a dry run, and only when the caller
  // gave none.
  if (operation.idempotent && !controls.dryRun && out.key.empty()) {
    std::optional<std::string> bytes = platform::secureRandomBytes(16);
    if (!bytes) return fail(Code::LocalError, "无法生成请求标识");
    out.key = platform::hexText(*bytes);
    out.generated = true;
  }
  return out;
}

Response unavailable(const Operation& operation) {
  Response refusal;
  refusal.meta = platform::json::Value::object();
  refusal.meta->set("operation", platform::json::Value::string(operation.operationId));
  refusal.failure = fail(Code::UnsupportedOperation, operation.reason);
  return refusal;
}

bool incomplete(const platform::json::Value& data) {
  if (!data.isObject()) return false;
  const platform::json::Value* truncated = data.find("truncated");
  const platform::json::Value* outcome = data.find("outcome");
  // Data that is not an object is never incomplete.
  return (truncated != nullptr && truncated->isTrue()) ||
         (outcome != nullptr && outcome->isString() && outcome->text() == "PARTIAL");
}

bool incomplete(const Response& answer) {
  // Data kept as text is checked only through its "outcome" and "truncated" members, by the same
  // rule.
  if (!answer.dataText) return incomplete(answer.data);
  platform::json::Value flags = platform::json::Value::object();
  for (const char* name : {"outcome", "truncated"}) {
    if (std::optional<platform::json::Value> v = answer.dataText->member(name)) flags.set(name, std::move(*v));
  }
  return incomplete(flags);
}

Failure partialResult() { return fail(Code::PartialResult, "数据未完整返回，请检查completeness和truncated"); }

Result<PreparedCall> prepareCall(const Operation& operation, const RunControls& controls, const InputStep& input,
                                 const CallSettings& settings) {
  // The policy comes first, so a refused call never runs the input step and never reads files or
  // standard input.
  if (MaybeFailure failure = policy(operation, controls)) return *failure;
  Result<RequestInput> in = input();
  if (!in.ok()) return in.failure();
  Result<CallContext> context = resolveCallContext(settings);
  if (!context.ok()) return context.failure();
  Result<IdempotencyKey> key = idempotencyKey(operation, controls);
  if (!key.ok()) return key.failure();
  return PreparedCall{&operation, std::move(in.value()), std::move(context.value()), std::move(key.value()),
                      controls.all};
}

Response perform(const PreparedCall& prepared, const PageProgress& progress, const PageWatch& watch) {
  ServiceCall call{.operation = *prepared.operation,
                   .path = prepared.input.path,
                   .body = &prepared.input.body,
                   .idempotencyKey = prepared.key.key,
                   .keepRows = watch.keepRows && !prepared.all ? &*watch.keepRows : nullptr,
                   .dataAsText = prepared.dataAsText && !prepared.all};
  Response first = request(call, prepared.context);
  if (first.failure || !prepared.all) return first;
  // A failure while following the pages becomes the response's failure; on success its data is the
  // last page, holding every row.
  if (MaybeFailure failure = collectPages(call, prepared.context, first.data, progress, watch)) {
    first.failure = std::move(failure);
  }
  return first;
}
