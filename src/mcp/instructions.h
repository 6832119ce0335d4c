#pragma once

#include <string>
#include <vector>

#include "mcp/tools.h"

// The guidance an agent host passes to its model: the rules the Skill
// documents give, in the words of tools, naming only the tools this server
// offers: `listed` directly, `unlisted` through the discovery pair.
std::string serverInstructions(const std::vector<Tool>& listed, const std::vector<Tool>& unlisted);
