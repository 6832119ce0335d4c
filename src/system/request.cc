/*
 * Sends one service call and turns its answer into a `Response`. `request` builds the wire path
 * and HTTP request, performs the exchange, and gathers meta: operation, version, request id,
 * status and retry-after. A call that gets no answer becomes a failure through `unanswered`. A
 * readable answer is either parsed into a tree (`readEnvelope`, streamed through an `AnswerReader`
 * when rows are kept) or left as checked text (`answerAsText`, `checkEnvelope`); a refused or
 * unreadable one goes through `answerFailureOf`. The credential is redacted exactly from the raw
 * body and headers, and again from decoded strings when escapes could hide it;
 * `AnswerText::secret` carries that to later reads.
 */
#include "system/request.h"

#include <utility>

#include "platform/http.h"
#include "platform/json_fields.h"
#include "platform/json_reader.h"
#include "platform/json_writer.h"
#include "platform/url.h"
#include "system/credential_form.h"
#include "system/operation_rules.h"
#include "system/redact.h"
#include "system/settings.h"

namespace {

// A response body may hold this many bytes; one more is read to notice more.
constexpr std::size_t kMaxResponseBody = 20971520;
// A service message longer than this many bytes is not shown; a fixed text pointing to the
// requestId takes its place.
constexpr std::size_t kMaxServiceMessage = 1024;

// The names a transport failure's cause has in the error's details.
const char* causeName(platform::HttpFailure failure) {
  // Any failure not named here is reported as "other".
  switch (failure) {
    case platform::HttpFailure::ConnectionRefused: return "connection_refused";
    case platform::HttpFailure::NameLookup: return "name_lookup";
    case platform::HttpFailure::Tls: return "tls";
    case platform::HttpFailure::Proxy: return "proxy";
    case platform::HttpFailure::ConnectionReset: return "connection_reset";
    case platform::HttpFailure::Timeout: return "timeout";
    default: return "other";
  }
}

// A call that got no answer: why, from where, and for a write the key that
// lets it be repeated safely.
Failure unanswered(const ServiceCall& call, const platform::HttpResponse& response, const Profile& profile) {
  // Only Cancelled and TimedOut get their own codes; every other outcome that reaches here is a
  // NetworkError.
  Code code = response.outcome == platform::HttpOutcome::Cancelled  ? Code::Cancelled
              : response.outcome == platform::HttpOutcome::TimedOut ? Code::DeadlineExceeded
                                                          : Code::NetworkError;
  Failure f = fail(code, "请求未取得可确认结果");
  platform::json::Value details = platform::json::Value::object();
  // A cancelled call reports no cause or host. The host is only the host name of the profile's
  // base URL, or an empty string when that URL does not parse.
  if (code != Code::Cancelled) {
    details.set("cause", platform::json::Value::string(causeName(response.failure)));
    std::optional<platform::url::Url> base = platform::url::parse(profile.baseUrl);
    details.set("host", platform::json::Value::string(base ? platform::url::hostName(base->host) : std::string()));
  }
  // A write may or may not have taken effect, so its idempotency key is reported for checking and
  // repeating it with the same key.
  if (call.operation.write) {
    details.set("outcome", platform::json::Value::string("UNKNOWN"));
    details.set("idempotencyKey", platform::json::Value::string(call.idempotencyKey));
    f.remedy = Remedy::CheckThenRepeat;
  }
  // Details are attached only when they hold something; a cancelled read-only call has none.
  if (!details.members().empty()) f.details = std::move(details);
  return f;
}

// The service's answer envelope; other members are ignored.
struct ServiceEnvelope {
  platform::json::Value code;
  bool success = false;
  std::string message;
  platform::json::Value data;
};

// The credential is redacted from every decoded string as well, for an echo
// with escapes in it survives the redaction of the raw body.
std::optional<ServiceEnvelope> readEnvelope(std::optional<ReadAnswer> answer, const std::string& credential) {
  // A missing answer, or one that is not a JSON object, gives no envelope, which `answerFailureOf`
  // reports as InvalidResponse.
  if (!answer || !answer->value.isObject()) return std::nullopt;
  platform::json::Value& value = answer->value;
  // Decoded strings are searched again only for an answer read as holding escapes.
  if (answer->escaped) redactSecret(value, credential);
  ServiceEnvelope envelope;
  platform::json::ReadError err;
  // `success` and `message` are required; `code` is optional, and its read error below is ignored.
  if (!platform::json::readField(value, "success", envelope.success, &err) ||
      !platform::json::readField(value, "message", envelope.message, &err)) {
    return std::nullopt;
  }
  platform::json::readField(value, "code", envelope.code, &err);
  // The data is moved out of the answer; without a "data" member it stays a default value.
  if (platform::json::Value* data = value.find("data")) envelope.data = std::move(*data);
  return envelope;
}

// The service's envelope read from its checked text, as `decodeEnvelope`
// reads it, the data left in the text: only the members read here are
// decoded.
std::optional<ServiceEnvelope> checkEnvelope(AnswerText& answer, const std::string& credential) {
  platform::json::ReadError err;
  // The body is validated into `answer.checked`; a body that fails the check gives no envelope.
  if (!platform::json::checkText(answer.body, answer.checked, platform::json::ReadOptions{}, &err)) return std::nullopt;
  platform::json::TextValue root(answer.checked);
  if (!root.isObject()) return std::nullopt;
  // Setting `secret` makes `AnswerText::decoded` redact every later read of the data too, not just
  // the head decoded here.
  if (decodedMayHoldSecret(answer.body, credential)) answer.secret = credential;
  platform::json::Value head = platform::json::Value::object();
  // Only these three members are decoded; the data stays as text.
  for (const char* name : {"code", "message", "success"}) {
    if (platform::json::TextValue member = root.find(name)) head.set(name, member.decoded());
  }
  if (!answer.secret.empty()) redactSecret(head, credential);
  ServiceEnvelope envelope;
  if (!platform::json::readField(head, "success", envelope.success, &err) ||
      !platform::json::readField(head, "message", envelope.message, &err)) {
    return std::nullopt;
  }
  platform::json::readField(head, "code", envelope.code, &err);
  return envelope;
}

std::vector<std::string> requestHeaders(const std::string& credential, const Profile& profile,
                                        const std::string& idempotencyKey) {
  // The credential goes only in the Authorization header. The team header is added only for a
  // session profile with a team id, and the idempotency header only for a non-empty key.
  std::vector<std::string> headers = {
      "Authorization: Bearer " + credential,
      "Tenant-Code: " + profile.tenant,
      "Content-Type: application/json",
      "Accept: application/json",
      std::string("X-Velmora-Version: ") + kVersion,
  };
  if (usesSession(profile) && !profile.teamId.empty()) {
    headers.push_back("X-Velmora-Team-Id: " + profile.teamId);
  }
  if (!idempotencyKey.empty()) headers.push_back("Idempotency-Key: " + idempotencyKey);
  return headers;
}

// The path as sent: a user session reaches the same operations under
// /agent/v1, and never the key management ones.
Result<std::string> wirePath(const Operation& operation, const Profile& profile, const std::string& path) {
  if (!usesSession(profile)) return path;
  if (operation.rules.keyManagement) {
    return fail(Code::UnsupportedOperation, "用户Token模式不提供Key管理，请使用PAT profile或网页管理");
  }
  // `rfind` from position 0 tests that the path starts with "/open/v1/".
  if (path.rfind("/open/v1/", 0) != 0) return fail(Code::InvalidArgument, "未注册的用户Token路径");
  // For example "/open/v1/orders" becomes "/agent/v1/orders"; 9 is the length of "/open/v1/".
  return "/agent/v1/" + path.substr(9);
}

platform::HttpRequest httpRequest(const ServiceCall& call, const CallContext& context, const std::string& path) {
  const Operation& operation = call.operation;
  platform::HttpRequest http;
  // The deadline is taken from now, with the context's timeout converted to the steady clock's
  // duration.
  http.deadline = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(context.timeout);
  http.method = operation.method;
  http.url = context.profile.baseUrl + path;
  http.headers = requestHeaders(context.credential, context.profile, call.idempotencyKey);
  http.maxBody = kMaxResponseBody;
  // A non-GET call always sends a body, "{}" when the call has none.
  if (operation.method != "GET") {
    http.body = call.body != nullptr ? platform::json::write(*call.body, platform::json::Style::CompactHtml)
                                     : std::string("{}");
  }
  http.trace = context.trace ? &*context.trace : nullptr;
  return http;
}

// The failure of an answer the service refused or that could not be read.
Failure answerFailureOf(std::optional<ServiceEnvelope>& envelope, long status, const std::string& credential,
                        platform::json::Value& meta) {
  // The status decides the exit code, unless a partial result overrides it below.
  Exit exit = statusExit(status);
  if (!envelope) {
    return answerFailure(std::string(failureCode(Code::InvalidResponse).text), exit,
                         "服务返回了无法解析的响应，请核对服务地址和版本");
  }
  // The service's code is used when it is a non-empty string; otherwise the RemoteError code is.
  std::string code(envelope->code.isString() && !envelope->code.text().empty()
                       ? envelope->code.text()
                       : failureCode(Code::RemoteError).text);
  std::string message = redactExact(envelope->message, credential);
  if (message.size() > kMaxServiceMessage) message = "服务端拒绝请求，请参考requestId";
  // A partial result keeps its own exit code, whatever the status said.
  if (code == failureCode(Code::PartialResult).text) exit = failureCode(Code::PartialResult).exit;
  Failure failure = answerFailure(code, exit, message);
  if (envelope->data.isObject()) {
    // Moved, not copied: the answer is not read again, and its details may be megabytes.
    if (platform::json::Value* details = envelope->data.find("details"); details && !details->isNull()) {
      failure.details = std::move(*details);
    }
    // Precondition: `meta` already holds "requestId", as `request` sets it from the header. An
    // empty one is replaced by the data's requestId, or by null when the data has none.
    if (meta.find("requestId")->text().empty()) {
      const platform::json::Value* id = envelope->data.find("requestId");
      meta.set("requestId", id ? *id : platform::json::Value());
    }
  }
  return failure;
}

// The outcome of an answer whose data is kept as text when it succeeded.
Response answerAsText(Response out, platform::HttpResponse response, const std::string& credential,
                      platform::json::Value& meta) {
  // Shared because `Response::dataText` keeps it past this call.
  auto text = std::make_shared<AnswerText>();
  // The exact credential is removed before checking, so the checked text and every value read from
  // it are already free of its literal form.
  text->body = redactExact(std::move(response.body), credential);
  std::optional<ServiceEnvelope> envelope = checkEnvelope(*text, credential);
  out.meta = std::move(meta);
  // Success needs both a 2xx status and `success` true in the envelope.
  if (envelope && response.status >= 200 && response.status <= 299 && envelope->success) {
    out.dataText = std::move(text);
    out.dataRedacted = true;
    return out;
  }
  // On failure the data is decoded, and redacted through `secret`, so `answerFailureOf` can read
  // its details and requestId.
  if (envelope) envelope->data = text->decoded(text->data());
  out.failure = answerFailureOf(envelope, response.status, credential, *out.meta);
  return out;
}

}  // namespace

// Returns no value when the data has no member `name`.
std::optional<platform::json::Value> AnswerText::member(std::string_view name) const {
  platform::json::TextValue value = data().find(name);
  if (!value) return std::nullopt;
  return decoded(value);
}

platform::json::Value AnswerText::decoded(const platform::json::TextValue& value) const {
  // A missing value decodes to a null Value.
  platform::json::Value out = value ? value.decoded() : platform::json::Value();
  if (!secret.empty()) redactSecret(out, secret);
  return out;
}

bool AnswerText::redacted(std::string_view text, std::string& changed) const {
  if (text.find(secret) == std::string_view::npos) return false;
  changed = redactExact(std::string(text), secret);
  return true;
}

Response request(const ServiceCall& call, const CallContext& context) {
  const Operation& operation = call.operation;
  const std::string& credential = context.credential;
  Response out;
  // Stored so that later output of the response can redact it.
  out.credential = credential;
  Result<std::string> path = wirePath(operation, context.profile, call.path);
  if (!path.ok()) {
    out.failure = path.failure();
    return out;
  }
  platform::HttpRequest http = httpRequest(call, context, path.value());
  std::optional<AnswerReader> reader;
  // Rows are streamed through the reader only when kept and untraced. The sink holds `reader` by
  // reference, which stays valid because `perform` returns before this frame ends.
  if (call.keepRows != nullptr && http.trace == nullptr) {
    reader.emplace(credential, *call.keepRows);
    http.bodySink = [&reader](std::string_view piece) { reader->feed(piece); };
  }
  platform::HttpResponse response = context.exchange->perform(http, *context.cancel);
  // An invalid address fails before any meta is gathered.
  if (response.outcome == platform::HttpOutcome::BadRequest) {
    out.failure = fail(Code::InvalidArgument, "请求地址无效");
    return out;
  }
  platform::json::Value meta = platform::json::Value::object();
  meta.set("operation", platform::json::Value::string(operation.operationId));
  meta.set("cliVersion", platform::json::Value::string(kVersion));
  // Anything but a full response or a failed body read counts as unanswered; its meta holds only
  // the operation and version.
  if (response.outcome != platform::HttpOutcome::Response && response.outcome != platform::HttpOutcome::BodyFailed) {
    out.failure = unanswered(call, response, context.profile);
    out.meta = std::move(meta);
    return out;
  }
  // "requestId" is always set here, which `answerFailureOf` relies on.
  meta.set("requestId", platform::json::Value::string(redactExact(response.header("x-request-id"), credential)));
  meta.set("httpStatus", platform::json::Value::integer(response.status));
  if (std::string retry = response.header("retry-after"); !retry.empty()) {
    meta.set("retryAfter", platform::json::Value::string(redactExact(retry, credential)));
  }
  // The body was too large for `maxBody` or could not be read; status and request id are still
  // reported.
  if (response.outcome == platform::HttpOutcome::BodyFailed) {
    out.meta = std::move(meta);
    out.failure = fail(Code::InvalidResponse, "响应过大或读取失败，请核对原请求");
    return out;
  }
  if (call.dataAsText) return answerAsText(std::move(out), std::move(response), credential, meta);
  // A streamed answer is completed by the reader; otherwise the whole body is read at once.
  std::optional<ReadAnswer> answer = reader ? reader->finish() : readAnswer(std::move(response.body), credential);
  // `rowsRead` is recorded only when the rows were streamed.
  if (answer && reader) out.rowsRead = answer->rows;
  std::optional<ServiceEnvelope> envelope = readEnvelope(std::move(answer), credential);
  // The same success test as for text answers: a 2xx status and `success` true.
  if (envelope && response.status >= 200 && response.status <= 299 && envelope->success) {
    out.meta = std::move(meta);
    out.data = std::move(envelope->data);
    out.dataRedacted = true;
    return out;
  }
  out.failure = answerFailureOf(envelope, response.status, credential, meta);
  out.meta = std::move(meta);
  return out;
}
