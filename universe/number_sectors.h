#pragma once
#include "console/progress.h"
#include "universe/universe_grid.h"

namespace quorvex {

// Seeds the random source and puts the 1000 sectors into the 1000 cells in
// random order, column by column, filling SectorPosition as the inverse.
// Columns 35..40 draw from a pool of the 150 sectors still unplaced.
// REQUIRES: the grid and SectorPosition are all zero.
void numberSectors(UniverseModel& model, Progress& progress);

}  // namespace quorvex
