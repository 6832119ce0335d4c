#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cancellation.h"

namespace platform {

// True when `fd` is a terminal.
bool isTerminal(int fd);

enum class LineRead : std::uint8_t { Done, Failed, Cancelled };

// Reads one line typed at the terminal `fd` with echo off, so that a secret
// never shows on the screen: up to the first newline (not kept) or the end of
// input, appending at most `limit` bytes to `out`. Echo comes back on every
// way out; the run's cancellation (Ctrl-C) ends the read.
LineRead readHiddenLine(int fd, std::size_t limit, std::string& out, const Cancellation& cancel);

}  // namespace platform
