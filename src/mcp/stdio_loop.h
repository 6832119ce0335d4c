#pragma once

#include <cstddef>

#include "mcp/server.h"

// Serves the protocol over a descriptor pair until the input ends. A reader
// thread keeps reading while calls run, so that `notifications/cancelled`
// ends its call's exchange the way an interrupt ends a command's; the loop
// answers every other request at once and hands tool calls to at most
// `maxConcurrentCalls` workers, so that answers may come in any order. At the
// end of the input the calls still running are answered before it returns;
// once an answer cannot be written it stops, cancelling them.
void serveStdio(McpServer& server, int inFd, std::size_t maxConcurrentCalls);
