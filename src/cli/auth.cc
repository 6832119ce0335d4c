#include "cli/app.h"

int App::config(const Words&, const Options&) { return error(fail(2, "UNSUPPORTED_OPERATION", "命令不存在；请使用velmora help")); }
int App::auth(const Cancellation&, const std::string&, const Options&) { return error(fail(2, "UNSUPPORTED_OPERATION", "命令不存在；请使用velmora help")); }
MaybeFailure App::credentials(const Options&, Profile&, std::string&) { return plainError("not built"); }
