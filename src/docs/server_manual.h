#pragma once

#include <string>

// The man page velmora-mcp(1) in roff, made from the server's flag tables and
// the tools it lists; `date` is the page's date, such as "2026-12-16".
std::string serverManualPage(const std::string& date);
