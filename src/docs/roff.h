#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "docs/reference.h"

// The roff the generated man pages are written in.

// Text as roff prints it literally.
std::string roff(std::string_view text);

// Roff text broken into input lines of at most 80 bytes, which roff joins again.
std::string wrapped(std::string_view text);

// The flag as a tagged paragraph's tag: bold name, italic value.
std::string flagTag(const FlagUse& flag);

// One tagged paragraph per flag: its tag, then its meaning.
std::string flagList(const std::vector<FlagUse>& flags);
