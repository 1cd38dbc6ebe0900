#pragma once
#include "console/progress.h"
#include "universe/universe_grid.h"

namespace quorvex {

// Fills the warp slots of the cell where sector s stands with the sectors of
// its existing neighbours. Writes only that cell.
void buildSectorWarps(UniverseModel& model, int s);

// Links every sector to each of its grid neighbours: 2871 two-way warps.
// REQUIRES: every sector stands in its final cell; every warp slot is 0.
void buildAllWarps(UniverseModel& model, Progress& progress);

}  // namespace quorvex
