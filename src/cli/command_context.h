#pragma once

#include "platform/cancellation.h"
#include "system/flags.h"

class App;

// What a command's handler is given: the run's streams, environment and
// credential store (through `app`, which also writes its results and its
// failures), the command words, the flags and the run's cancellation.
struct CommandContext {
  App& app;
  const Words& words;
  const Options& options;
  const platform::Cancellation& cancel;
};
