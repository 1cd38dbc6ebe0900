#pragma once
// The finished universe as an SVG picture: the 40 x 25 grid as hexagons laid
// out as UNIVERSE.MAP draws them (rows A..Y across, columns 1..40 down, both
// labelled), walls where neighbours have no warp, nebulae filled in their
// colours with a legend, and the special sectors marked. Self-contained
// UTF-8 XML.

#include <string>
#include <string_view>
#include <vector>

#include "universe/universe_grid.h"

namespace quorvex {

// Centre to corner of a cell's hexagon, in the picture's units.
inline constexpr double kHexRadius = 18.0;
// Where the grid starts in the picture: room on the left for the column
// numbers, above for the heading and the row letters.
inline constexpr double kMapLeft = 40.0;
inline constexpr double kMapTop = 66.0;

struct MapPoint {
  double x;
  double y;
};

// Corner k = 0..5 of a hexagon of radius 1 around (0, 0), from the bottom
// one counter-clockwise (y grows down): at k * 60 degrees from the row
// direction. The same doubles on every system.
// REQUIRES: 0 <= k <= 5.
struct HexCorner {
  double across;
  double down;
};
HexCorner hexCorner(int k);

// Where the centre of cell (x, y) lies in the picture: laid out as
// UNIVERSE.MAP draws the grid, rows A..Y across, columns 1..40 down, each even
// column half a cell to the right of the odd ones.
MapPoint cellCentre(int x, int y);

struct NebulaSwatch {
  std::string name;  // in the game's bytes
  std::string colour;
};

// The nebulae but the Federation's and the Ferrengi's, in the order of their
// lowest sector, each with its colour in the picture.
std::vector<NebulaSwatch> nebulaSwatches(const UniverseModel& model);

// The fills of the empires' nebulae and of a cell in none.
inline constexpr const char* kFederationFill = "#c6dbff";
inline constexpr const char* kFerrengiFill = "#f3b0a8";
inline constexpr const char* kEmptyFill = "#f7f7f2";

// The fill of a cell with this name record: its nebula's colour, the
// empires' own, or the colour of no nebula.
std::string sectorFill(const NebulaName& record, const std::vector<NebulaSwatch>& nebulae);

// The SVG document of the universe. Cells are <polygon class="hex"> with the
// sector as a <text class="label">, one <line class="wall"> per closed link
// between neighbours, <line class="edge"> along the grid's outer border,
// <text class="axis row"> (A..Y) and <text class="axis column"> (1..40).
// REQUIRES: every sector stands in its cell (after special placement).
std::string renderUniverseSvg(const UniverseModel& model);

// The same picture of a universe read back from the files, whose seed is
// not known: its title and heading say where it comes from instead.
std::string renderFoundUniverseSvg(const UniverseModel& model);

}  // namespace quorvex
