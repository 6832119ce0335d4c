#pragma once

#include <string>
#include <string_view>

#include "platform/json_value.h"
#include "platform/json_writer.h"

// Replaces personal access keys and three-segment tokens by "[REDACTED]", in
// one linear pass for each shape.
std::string redact(std::string_view line);

// `text` with every occurrence of the exact `credential` replaced by
// "[REDACTED]" (nothing when the credential is empty).
std::string redactExact(std::string text, const std::string& credential);

// A line as it may be shown: the run's credential (when known) replaced by
// "[REDACTED]" wherever its exact text stands, then `redact`.
std::string redactLine(std::string line, const std::string& credential);

// Redacts every string of `value`, member names included, as `redactLine`
// redacts the value written in `style`: the shapes are looked for in the
// written text, escapes included. An object whose member names change keeps
// their order.
void redactWritten(platform::json::Value& value, const std::string& credential, platform::json::Style style);

// True when some string of `value`, a member name included, holds `secret`.
bool needsRedaction(const platform::json::Value& value, std::string_view secret);

// Replaces every occurrence of `secret` by "[REDACTED]" in every string of
// `value`, member names included. A service that echoes the credential with
// JSON escapes in it passes a redact of the raw text; this one sees the decoded
// strings.
void redactSecret(platform::json::Value& value, const std::string& secret);

// True when redacting `secret` from a JSON text where it stands may miss it in
// a decoded string: a decoded string differs from its bytes only where an
// escape was resolved or an invalid byte became U+FFFD, so that is when the
// text holds a backslash or the secret holds U+FFFD. For a text read in pieces,
// asked of each piece.
bool decodedMayHoldSecret(std::string_view text, std::string_view secret);

// Replaces `secret` in raw JSON text wherever it stands, each of its
// characters written as itself or as a \u escape, as a service may echo it.
std::string redactEscapedSecret(std::string_view text, std::string_view secret);
