#pragma once

#include <cstddef>

#include "mcp/server.h"

// Input read while a call runs waits in a queue of at most this many messages
// and bytes, whichever fills first. A full queue stops the reading until it
// drains, so a client that writes faster than it is answered is held back by
// the pipe instead of growing the server.
inline constexpr std::size_t kMaxQueuedMessages = 1000;
inline constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;

// Serves the protocol over a descriptor pair until the input ends. A reader
// thread keeps reading while a call runs, so that `notifications/cancelled`
// ends that call's exchange the way an interrupt ends a command's.
void serveStdio(McpServer& server, int inFd);
