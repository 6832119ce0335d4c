#include "cli/app.h"

int App::skill(const Words&, const Options&) { return error(fail(2, "UNSUPPORTED_OPERATION", "命令不存在；请使用velmora help")); }
