#pragma once
#include "console/progress.h"
#include "nebulae/nebula_names.h"
#include "universe/universe_grid.h"

namespace quorvex {

// Names sectors 1..10 and the Federation sector "The Federation", gives the
// Ferrengi sector its record, then grows 58 nebulae by short random walks
// along open warps, each taking its name from `names`.
// REQUIRES: every sector reachable from sector 1; header fields are sector numbers.
void explodeNebulae(UniverseModel& model, Progress& progress, NebulaNameSource& names);

}  // namespace quorvex
