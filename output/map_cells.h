#pragma once
// Reading UNIVERSE.MAP back: which sector each cell holds, from the labels
// the map shows.

#include <optional>
#include <string>

#include "universe/universe_grid.h"

namespace quorvex {

// The sector of every cell as UNIVERSE.MAP shows it in its label lines, put
// into grid.at(x, y).sector; nothing else of `grid` changes. Returns a
// description of the first problem, or nothing.
std::optional<std::string> readMapCells(const std::string& map, UniverseGrid& grid);

}  // namespace quorvex
