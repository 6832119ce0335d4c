#include "cli/app.h"

int App::help(const Words&, const Options&) { return error(fail(2, "UNSUPPORTED_OPERATION", "Help topic not found")); }
