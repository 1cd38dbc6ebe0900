#pragma once
#include "platform/console_device.h"
#include "universe/universe_grid.h"

namespace quorvex {

// The direction 1..6 of the open warp of sector s that leads to the least
// visited sector (ties to the lowest direction), or 0 when s has no warp.
Direction leastVisitedDirection(const UniverseModel& model, int s);

// Opens at most one warp at the cell of sector s: up to 49 random directions
// are tried; slots already open, off the grid or sealing the Ferrengi corner
// fail the try. Each opened warp lowers complexityBudget by 1.
void openWarpFrom(UniverseModel& model, int s);

// True when every sector can be reached from sector 1 along open warps.
bool everySectorReachable(const UniverseModel& model);

// Walks the maze from sector 1 and reopens warps at a spread of the sectors a
// walk missed, until a walk reaches all 1000 sectors. A walk that gives up on
// a maze that is in fact connected ends the phase as a success. After the
// 46th failed walk it shows the error and throws RunAbandoned. When `walks`
// is given it receives the number of walks made, the last one included.
// REQUIRES: every cell has at least one warp.
void assureContinuity(UniverseModel& model, ConsoleDevice& console, int* walks = nullptr);

}  // namespace quorvex
