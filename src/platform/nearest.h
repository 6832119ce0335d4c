#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The edit distance of two texts, byte by byte: insertions, deletions,
// substitutions and swaps of two neighbours each count one.
std::size_t editDistance(std::string_view a, std::string_view b);

// Up to `limit` of `candidates` closest to `typed`, nearest first (ties in
// the candidates' order), leaving out those further than about a third of
// their own length: a typo, not another word.
std::vector<std::string> nearest(std::string_view typed, const std::vector<std::string>& candidates,
                                 std::size_t limit);

}  // namespace platform
