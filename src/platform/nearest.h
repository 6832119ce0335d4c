#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The edit distance of two texts, byte by byte: insertions, deletions,
// substitutions and swaps of two neighbours each count one. Once it is sure
// to pass `bound` it stops and returns some number above `bound`.
std::size_t editDistance(std::string_view a, std::string_view b,
                         std::size_t bound = std::numeric_limits<std::size_t>::max());

// Up to `limit` of `candidates` closest to `typed`, nearest first (ties in
// the candidates' order), leaving out those further than about a third of
// their own length: a typo, not another word.
std::vector<std::string> nearest(std::string_view typed, const std::vector<std::string>& candidates,
                                 std::size_t limit);

}  // namespace platform
