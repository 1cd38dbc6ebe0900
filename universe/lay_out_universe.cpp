/*
 * Runs the layout phases in sequence on one shared model, each building on what the earlier ones
 * left there.
 */
#include "universe/lay_out_universe.h"

#include "universe/assure_continuity.h"
#include "universe/build_warps.h"
#include "universe/close_warps.h"
#include "universe/continuity_run.h"
#include "universe/number_sectors.h"
#include "universe/place_special_sectors.h"

namespace quorvex {

void layOutUpToContinuity(UniverseModel& model, Progress& progress) {
  numberSectors(model, progress);
  placeSpecialSectors(model, progress);
  // Warp slots store neighbours' sector numbers, so every sector must already stand in its final
  // cell.
  buildAllWarps(model, progress);
  // The budget goes by value: closing counts up to it and leaves the field whole for continuity,
  // which lowers it per reopened warp.
  closeWarps(model, progress, model.state.complexityBudget);
}

int layOutUniverse(UniverseModel& model, Progress& progress) {
  layOutUpToContinuity(model, progress);
  int walks = 0;
  assureContinuity(model, progress, &walks);
  return walks;
}

int layOutUniverse(UniverseModel& model, Progress& progress, ContinuityRun& continuity) {
  layOutUpToContinuity(model, progress);
  int walks = 0;
  assureContinuity(continuity, model, progress, &walks);
  return walks;
}

}  // namespace quorvex
