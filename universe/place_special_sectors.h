#pragma once
#include "console/progress.h"
#include "universe/universe_grid.h"

namespace quorvex {

// Puts sector s into cell (x, y); the sector that stood there takes the cell
// that s has left. A value of s that is no sector number moves nothing.
void moveSectorTo(UniverseModel& model, int s, int x, int y);

// Moves sectors 1..10 to the fixed block around (21, 13), draws the
// orientation, puts the Ferrengi sector in its corner and the three other
// header sectors into random cells of their blocks: seven draws in all.
// REQUIRES: sector numbering has run; no warp is built yet.
void placeSpecialSectors(UniverseModel& model, Progress& progress);

}  // namespace quorvex
