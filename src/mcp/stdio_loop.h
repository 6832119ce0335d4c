#pragma once

#include <cstddef>

#include "mcp/server.h"

// Input read while the loop is busy waits in a queue of at most this many messages
// and bytes, whichever fills first. A full queue stops the reading until it
// drains, so a client that writes faster than it is answered is held back by
// the pipe instead of growing the server.
inline constexpr std::size_t kMaxQueuedMessages = 1000;
inline constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;

// Serves the protocol over a descriptor pair until the input ends. A reader
// thread keeps reading while calls run, so that `notifications/cancelled`
// ends its call's exchange the way an interrupt ends a command's; the loop
// answers every other request at once and hands tool calls to at most
// `maxConcurrentCalls` workers, so that answers may come in any order. At the
// end of the input the calls still running are answered before it returns;
// once an answer cannot be written it stops, cancelling them.
void serveStdio(McpServer& server, int inFd, std::size_t maxConcurrentCalls);
