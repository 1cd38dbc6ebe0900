#pragma once
#include <array>
#include <cstdint>

#include "platform/progress.h"
#include "universe/universe_grid.h"

namespace quorvex {

// The six warp slots of a sector in direction order (0: no warp).
using WarpSlots = std::array<std::int16_t, 6>;

// The sector of `slots` with the fewest visits, the earliest slot on a tie;
// 0 when every slot is closed. The walk's choice of its next sector.
// REQUIRES: visits[0] is higher than the count of any sector in `slots`.
inline int leastVisitedSlot(const VisitCountTable& visits, const WarpSlots& slots) {
  // Each slot becomes one number that orders by count, then by slot, and
  // carries its sector (below 1024) in the low bits: the least of the six is
  // the choice, found in three rounds of minimum with no load between them.
  // The walk spends most of its time here.
  const auto key = [&](std::size_t i) {
    const int sector = slots[i];
    const auto count = static_cast<std::uint32_t>(visits[sector] + 32768);  // the signed order, from 0
    return count << 13 | static_cast<std::uint32_t>(i) << 10 | static_cast<std::uint32_t>(sector);
  };
  const auto lower = [](std::uint32_t a, std::uint32_t b) { return b < a ? b : a; };
  const std::uint32_t least = lower(lower(lower(key(0), key(1)), lower(key(2), key(3))), lower(key(4), key(5)));
  return static_cast<int>(least & 1023);
}

// The walks continuity assurance makes before it gives up.
inline constexpr int kMaxContinuityWalks = 46;

// Opens at most one warp at the cell of sector s: up to 49 random directions
// are tried; slots already open, off the grid or sealing the Ferrengi corner
// fail the try. Each opened warp lowers complexityBudget by 1. Returns the
// direction of the warp opened, or 0.
Direction openWarpFrom(UniverseModel& model, int s);

// Walks the maze from sector 1 and reopens warps at a spread of the sectors a
// walk missed, until a walk reaches all 1000 sectors. A walk that gives up on
// a maze that is in fact connected ends the phase as a success. After the
// last failed walk (the 46th) it shows the error and throws RunAbandoned.
// When `walks` is given it receives the number of walks made, the last one
// included.
// Random numbers are drawn only to reopen warps. A walk whose outcome is
// known is not made (on a connected maze, or when the repair changed nothing
// the last walk saw) or cut short (once it has reached every sector it can),
// so the visit counts left behind are not those of a whole walk.
// REQUIRES: every cell has at least one warp.
void assureContinuity(UniverseModel& model, Progress& progress, int* walks = nullptr);

}  // namespace quorvex
