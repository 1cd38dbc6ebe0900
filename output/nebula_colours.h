#pragma once
// Colours for the nebulae of a map such that two nebulae that touch never
// share one: a colouring of the graph whose nodes are the nebulae and whose
// edges join two nebulae with neighbouring cells.

#include <array>
#include <string>
#include <vector>

#include "universe/universe_grid.h"

namespace quorvex {

// The fills nebulae are drawn in, light enough for dark labels, each far
// from the others and from the empires' and empty cells' fills.
inline constexpr std::array<const char*, 12> kNebulaPalette = {"#8dd3c7", "#ffff99", "#e3b5f5", "#fdb462",
                                                               "#b3de69", "#f59ac6", "#a88fd8", "#e6c229",
                                                               "#6fb8e8", "#c9a27e", "#7ed98a", "#c0c0a0"};

// For nebulae 0 .. count-1, where nebula[s] is sector s's nebula (-1 for
// none), the palette index of each; -1 for the nebulae `skip` marks (they
// keep a fill of their own), which are still nodes but take no colour.
// Neighbours that both take a colour never share it while the palette
// suffices, which it does for any map whose nebulae do not all touch in
// groups of thirteen.
std::vector<int> colourNebulae(const UniverseGrid& grid, const std::array<int, kSectorCount + 1>& nebula, int count,
                               const std::vector<bool>& skip);

// Which nebulae touch: touching[a][b] when a cell of a neighbours a cell of b.
std::vector<std::vector<bool>> touchingNebulae(const UniverseGrid& grid,
                                               const std::array<int, kSectorCount + 1>& nebula, int count);

}  // namespace quorvex
