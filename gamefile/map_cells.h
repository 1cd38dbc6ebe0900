#pragma once
// Reading UNIVERSE.MAP back: which sector each cell holds, from the labels
// the map shows.

#include <cstddef>
#include <optional>
#include <string>

#include "universe/universe_grid.h"

namespace quorvex {

// UNIVERSE.MAP shows grid column x (1..40) as its line 2x, counted from 0;
// the label of row y (1..25) there takes three bytes from 4y - 1, two
// further in even columns, which sit half a cell lower.
constexpr std::size_t labelLineOf(int x) { return 2 * static_cast<std::size_t>(x); }
constexpr std::size_t labelColumnOf(int x, int y) { return 4 * static_cast<std::size_t>(y) + (x % 2 == 1 ? 0 : 2) - 1; }
inline constexpr std::size_t kLabelWidth = 3;

// The sector of every cell as UNIVERSE.MAP shows it in its label lines, put
// into grid.at(x, y).sector; nothing else of `grid` changes. Returns a
// description of the first problem, or nothing.
std::optional<std::string> readMapCells(const std::string& map, UniverseGrid& grid);

}  // namespace quorvex
