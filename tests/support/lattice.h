#pragma once
// Hand-built universes for the phase tests: sectors laid out in a known order
// and the full lattice of warps, built here from the direction table rather
// than by the phases under test.

#include <memory>

#include "universe/universe_grid.h"

namespace quorvex::testing {

// Where a hand-built grid puts its sectors: cell number i (counted column by
// column from (1,1), from 0) holds sector (i + offset) * stride mod 1000 + 1.
// REQUIRES: stride shares no factor with 1000, so every sector stands once.
struct SectorOrder {
  int offset = 500;
  int stride = 1;
};

// (1,1) holds 501, and sectors 1..10 stand at (20,25) and (21,1)..(21,9).
inline constexpr SectorOrder kOrderFrom501{500, 1};
// A scattered order, like a shuffle, with sector 1 in the middle cell (21,13).
inline constexpr SectorOrder kScatteredOrder{488, 337};

// Puts every sector in its cell by `order`, and position[] to match; no warps.
void placeInOrder(UniverseModel& model, SectorOrder order = kOrderFrom501);

// Opens every warp between neighbouring cells, both ways.
void fillLattice(UniverseModel& model);

// A full lattice: sectors by `order`, every warp between neighbours open,
// header sectors 500 (Ferrengi), 600, 700 and 800, and the Ferrengi corner of
// `orientation` (0 or 1). Nothing is closed, named or drawn.
std::unique_ptr<UniverseModel> latticeModel(int orientation = 0, SectorOrder order = kOrderFrom501);

// One end of a warp: a cell and a direction.
struct SlotRef {
  int x, y;
  Direction d;
};
// A warp by both its ends.
struct CornerWarp {
  SlotRef end, other;
};
// The five warps that seal the Ferrengi corner, for each orientation.
inline constexpr CornerWarp kCornerWarps[2][5] = {
    {{{1, 1, 1}, {1, 2, 4}},
     {{2, 1, 6}, {1, 2, 3}},
     {{2, 1, 1}, {2, 2, 4}},
     {{2, 1, 2}, {3, 2, 5}},
     {{3, 1, 1}, {3, 2, 4}}},
    {{{40, 25, 4}, {40, 24, 1}},
     {{39, 25, 3}, {40, 24, 6}},
     {{39, 25, 4}, {39, 24, 1}},
     {{39, 25, 5}, {38, 24, 2}},
     {{38, 25, 4}, {38, 24, 1}}},
};

// Closes the five corner warps of `orientation`, both ends.
void applyCornerClosures(UniverseGrid& grid, int orientation);

}  // namespace quorvex::testing
