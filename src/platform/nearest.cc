#include "platform/nearest.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {

std::size_t editDistance(std::string_view a, std::string_view b, std::size_t bound) {
  // Three rows of the distance table are enough for a swap to look back two.
  // They share one block, on the stack for the short words typos are made of.
  const std::size_t width = b.size() + 1;
  std::array<std::size_t, 96> small;
  std::vector<std::size_t> large;
  std::size_t* before = small.data();
  if (3 * width > small.size()) {
    large.resize(3 * width);
    before = large.data();
  }
  std::size_t* previous = before + width;
  std::size_t* current = previous + width;
  for (std::size_t j = 0; j < width; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    std::size_t least = i;
    for (std::size_t j = 1; j < width; ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min(std::min(previous[j], current[j - 1]) + 1, previous[j - 1] + cost);
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
      least = std::min(least, current[j]);
    }
    // No row holds less than the least of the row above it (a swap costs
    // what a substitution into that row would), so none below comes back.
    if (least > bound) return least;
    std::size_t* spare = before;
    before = previous;
    previous = current;
    current = spare;
  }
  return previous[b.size()];
}

std::vector<std::string> nearest(std::string_view typed, const std::vector<std::string>& candidates,
                                 std::size_t limit) {
  std::vector<std::pair<std::size_t, std::size_t>> close;  // distance, index
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::size_t bound = std::max<std::size_t>(1, candidates[i].size() / 3);
    // The difference in length is a floor of the distance: a long text costs nothing.
    std::size_t gap = typed.size() > candidates[i].size() ? typed.size() - candidates[i].size()
                                                          : candidates[i].size() - typed.size();
    if (gap > bound) continue;
    std::size_t distance = editDistance(typed, candidates[i], bound);
    if (distance <= bound) close.emplace_back(distance, i);
  }
  std::stable_sort(close.begin(), close.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> out;
  for (std::size_t k = 0; k < close.size() && k < limit; ++k) out.push_back(candidates[close[k].second]);
  return out;
}

}  // namespace platform
