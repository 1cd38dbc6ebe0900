#pragma once
// UNIVERSE.MAP: the maze drawn with code page 437 box-drawing bytes, the grid
// turned on its side (one text line per grid column), CR LF line ends.

#include <string>

#include "console/progress.h"
#include "universe/universe_grid.h"

namespace quorvex {

// The byte at the wall position of cell (x, y) in direction d: a blank for an
// open warp, else B3 for directions 1 and 4 and C4 for the others.
char mapWallChar(const UniverseGrid& grid, int x, int y, Direction d);

// n right-aligned in w characters; 1000 shows as "000".
std::string sectorLabel(int n, int w);

// The 83 lines of the map, printing the progress line (a dot per label line).
std::string renderUniverseMap(const UniverseGrid& grid, Progress& progress);

}  // namespace quorvex
