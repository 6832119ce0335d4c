#pragma once

#include <chrono>

#include "cli/app.h"

// The time limit of one run: the --timeout flag, or 30 seconds.
MaybeFailure duration(const Options& options, std::chrono::nanoseconds& timeout);
