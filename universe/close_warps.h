#pragma once
#include <cstdint>

#include "console/progress.h"
#include "universe/universe_grid.h"

namespace quorvex {

// A protected sector never loses a warp to a random closure: sectors 1..10
// and the federation, southwest and northeast sectors (not the Ferrengi one).
bool isProtectedSector(const SpecialSectorHeader& header, int sector);

// True when (x, y) in direction d is one end of the five corner warps that
// seal the Ferrengi corner for `orientation`; such slots are never reopened.
bool isCornerExclusion(int orientation, int x, int y, Direction d);

// Seals the Ferrengi corner into a dead-end corridor, then closes `budget`
// random warps, never a cell's last one and never one of a protected sector.
// REQUIRES: warps are built; 0 <= budget <= 1795.
void closeWarps(UniverseModel& model, Progress& progress, std::int16_t budget);

}  // namespace quorvex
