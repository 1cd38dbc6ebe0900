#pragma once
// Numbers for the nebulae of a universe, shared by the export and the
// terminal view: 1, 2, ... in the order of each nebula's lowest sector.

#include <array>

#include "universe/universe_grid.h"

namespace quorvex {

// For each sector 1..1000 the number of its nebula, or 0 for a sector with
// no name and for the Federation and the Ferrengi Empire; entry 0 holds the
// number of nebulae found. Names are compared without their coordinates.
std::array<int, kSectorCount + 1> nebulaNumbers(const NebulaNameTable& names);

}  // namespace quorvex
