#pragma once
#include "console/progress.h"
#include "universe/universe_grid.h"

namespace quorvex {

// Lays the universe out, the five phases in their order: numbering, the
// special sectors, the warps, closing complexityBudget of them, continuity.
// Returns the number of continuity walks made; throws RunAbandoned as
// assureContinuity does.
// REQUIRES: a zeroed grid, the header, the budget and the seed set.
int layOutUniverse(UniverseModel& model, Progress& progress);

struct ContinuityRun;

// layOutUniverse with the continuity phase's tables in `continuity`, which
// a caller may place among its own memory.
int layOutUniverse(UniverseModel& model, Progress& progress, ContinuityRun& continuity);

// The first four phases of layOutUniverse, for a caller that runs the
// continuity phase a walk at a time (continuity_run.h).
// REQUIRES: as layOutUniverse.
void layOutUpToContinuity(UniverseModel& model, Progress& progress);

}  // namespace quorvex
