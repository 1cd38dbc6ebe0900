#pragma once
// Continuity assurance as plainly as it can be written: every walk made in
// full with the slot-order scan for its moves, and a search only after a
// walk has given up. The product's phase leaves out work whose result is
// known; tests hold it against this one.

#include "platform/console_device.h"
#include "universe/universe_grid.h"

namespace quorvex::testing {

// How the walks of one phase ended, counted.
struct ReferenceWalkEnds {
  int coveredAll = 0;          // reached all 1000 sectors
  int gaveUpConnected = 0;     // gave up, but the maze was connected
  int gaveUpCoveredReach = 0;  // gave up after reaching every sector it could
  int gaveUpShort = 0;         // gave up with reachable sectors still new
  int repeated = 0;            // reached the very counts of the walk before
  int walks() const { return coveredAll + gaveUpConnected + gaveUpCoveredReach + gaveUpShort; }
};

// The direction 1..6 of the open warp of sector s that leads to the least
// visited sector, the lowest direction on a tie, or 0 when s has no warp.
Direction referenceLeastVisitedDirection(const UniverseModel& model, int s);

// Does what assureContinuity does, the walk in full; adds to `ends`.
// Throws RunAbandoned after the 46th failed walk, as the phase does.
void referenceAssureContinuity(UniverseModel& model, ConsoleDevice& console, ReferenceWalkEnds& ends);

}  // namespace quorvex::testing
