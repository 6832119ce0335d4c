#include "cli/app.h"

MaybeFailure App::jsonInput(const std::string&, json::Value&) { return plainError("not built"); }
MaybeFailure App::input(const Options&, const Operation&, json::Value&, std::string&) { return plainError("not built"); }
