#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_checked.h"
#include "platform/json_value.h"
#include "system/answer_reader.h"
#include "system/call_context.h"
#include "system/catalog.h"
#include "system/failure.h"

// One exchange with the service: the operation, its path with the values in
// place, the body (none for a bare call) and the idempotency key (or empty).
struct ServiceCall {
  const Operation& operation;
  const std::string& path;
  const platform::json::Value* body = nullptr;
  std::string idempotencyKey;
  // Set to read a listing's answer as it arrives and keep only these rows;
  // not while the exchange is traced, since the trace shows the body.
  const RowKeep* keepRows = nullptr;
  // Keep the data of a successful answer as the checked text it came in,
  // for a front end that writes it as it stands, instead of a tree.
  bool dataAsText = false;
};

// The data of a successful answer kept as the text it came in: the body,
// redacted of the credential where it stands written, and checked.
struct AnswerText {
  std::string body;
  platform::json::CheckedText checked;
  // The credential, when the body holds escapes: then the data's decoded
  // strings may hold it still, and it is redacted from them as they are
  // written. Empty when the redaction of the body reached them all.
  std::string secret;

  // The data as it stands in the body; no value when the answer has none.
  platform::json::TextValue data() const { return platform::json::TextValue(checked).find("data"); }
  // The member `name` of the data, when it is an object that has one,
  // decoded and redacted.
  std::optional<platform::json::Value> member(std::string_view name) const;
  // A value of the body decoded, and redacted as the data's members are.
  platform::json::Value decoded(const platform::json::TextValue& value) const;
  // A decoded string of the data with the secret redacted, into `changed`;
  // false when it holds none. Only asked when there is a secret.
  bool redacted(std::string_view text, std::string& changed) const;
};

// The outcome of one service call or one whole operation run: the data on
// success, the failure otherwise, and the meta gathered in both cases.
struct Response {
  platform::json::Value data;
  std::optional<platform::json::Value> meta;
  MaybeFailure failure;
  // The credential the call was sent with: the envelope redacts it from all
  // that is shown of the response.
  std::string credential;
  // True when `request` has taken the credential out of `data` already, so
  // that the data is not searched again.
  bool dataRedacted = false;
  // What became of the rows, when the answer was read keeping only some.
  std::optional<RowsRead> rowsRead;
  // Of a call that asked for it: the data as text, `data` staying null.
  std::shared_ptr<const AnswerText> dataText;
};

// Sends one call within the context's time limit and reads the service's
// answer envelope. The credential is redacted from all that comes back.
Response request(const ServiceCall& call, const CallContext& context);
