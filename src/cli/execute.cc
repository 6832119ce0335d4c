#include "cli/app.h"

int App::execute(const Operation&, const Options&, const Cancellation&) { return error(fail(2, "UNSUPPORTED_OPERATION", "命令不存在；请使用velmora help")); }
