#include "output/nebula_colours.h"

#include <algorithm>

namespace quorvex {

std::vector<std::vector<bool>> touchingNebulae(const UniverseGrid& grid,
                                               const std::array<int, kSectorCount + 1>& nebula, int count) {
  const auto n = static_cast<std::size_t>(count);
  std::vector<std::vector<bool>> touching(n, std::vector<bool>(n, false));
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const int a = nebula[static_cast<std::size_t>(grid.at(x, y).sector)];
      if (a < 0) continue;
      for (Direction d = 1; d <= 6; ++d) {
        const auto next = neighbourOf(x, y, d);
        if (!next) continue;
        const int b = nebula[static_cast<std::size_t>(grid.at(next->x, next->y).sector)];
        if (b >= 0 && b != a) {
          touching[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = true;
          touching[static_cast<std::size_t>(b)][static_cast<std::size_t>(a)] = true;
        }
      }
    }
  }
  return touching;
}

std::vector<int> colourNebulae(const UniverseGrid& grid, const std::array<int, kSectorCount + 1>& nebula, int count,
                               const std::vector<bool>& skip) {
  const auto n = static_cast<std::size_t>(count);
  const std::vector<std::vector<bool>> touching = touchingNebulae(grid, nebula, count);
  // Smallest last: the node of fewest remaining neighbours is taken away
  // first and coloured last, so that each node meets at most as many
  // coloured neighbours as the graph's degeneracy, five for a plane map.
  std::vector<int> degree(n, 0);
  for (std::size_t a = 0; a < n; ++a)
    degree[a] = static_cast<int>(std::count(touching[a].begin(), touching[a].end(), true));
  std::vector<bool> removed(n, false);
  std::vector<std::size_t> order;
  for (std::size_t step = 0; step < n; ++step) {
    std::size_t pick = n;
    for (std::size_t a = 0; a < n; ++a) {
      if (!removed[a] && (pick == n || degree[a] < degree[pick])) pick = a;
    }
    removed[pick] = true;
    order.push_back(pick);
    for (std::size_t b = 0; b < n; ++b) {
      if (touching[pick][b] && !removed[b]) --degree[b];
    }
  }
  std::vector<int> colour(n, -1);
  std::array<int, kNebulaPalette.size()> used{};
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::size_t a = *it;
    if (skip[a]) continue;
    std::array<bool, kNebulaPalette.size()> taken{};
    for (std::size_t b = 0; b < n; ++b) {
      if (touching[a][b] && colour[b] >= 0) taken[static_cast<std::size_t>(colour[b])] = true;
    }
    // The free colour used least so far, so that the whole palette shows;
    // when none is free (a map the palette cannot colour) the least used.
    const bool anyFree = std::find(taken.begin(), taken.end(), false) != taken.end();
    int best = -1;
    for (std::size_t c = 0; c < kNebulaPalette.size(); ++c) {
      if (anyFree && taken[c]) continue;
      if (best < 0 || used[c] < used[static_cast<std::size_t>(best)]) best = static_cast<int>(c);
    }
    colour[a] = best;
    ++used[static_cast<std::size_t>(best)];
  }
  return colour;
}

}  // namespace quorvex
