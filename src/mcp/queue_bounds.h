#pragma once

#include <cstddef>

// Input read while the loop is busy waits in a queue of at most this many messages
// and bytes, whichever fills first. A full queue stops the reading until it
// drains, so a client that writes faster than it is answered is held back by
// the pipe instead of growing the server. The calls waiting for a worker are
// bounded alike.
inline constexpr std::size_t kMaxQueuedMessages = 1000;
inline constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;
