#pragma once

#include <optional>
#include <string>

#include "platform/http.h"
#include "platform/stream.h"

// The trace of every service exchange that VELMORA_DEBUG=api asks for (`debug`
// is the variable's value), written to `err` (the run's standard error) with
// the run's credential and anything shaped like a credential redacted as in
// the error line; none otherwise.
std::optional<platform::HttpTrace> apiTrace(const std::string& debug, platform::OutStream& err,
                                            const std::string& credential);
