#pragma once
// UNIVERSE.MAP for a terminal: the code page 437 bytes decoded to UTF-8,
// Unix line ends, and each nebula's sector labels in its own colour.

#include <array>
#include <cstddef>
#include <string>

#include "universe/universe_grid.h"

namespace quorvex {

// The map's text in UTF-8 with "\n" line ends (a CR before each LF is
// dropped). When `nebulae` is given (the nebula number of every sector, 0
// for none) and the map's labels can be read, each label of a sector in a
// nebula is wrapped in a 256-colour escape and a reset; nothing else changes.
std::string renderMapView(const std::string& map, const std::array<int, kSectorCount + 1>* nebulae);

// The key to those colours, for below the map: "Nebulae:" and each nebula's
// name (as nebulaNameOf gives it, decoded to UTF-8) in its colour, in the
// order of their numbers, two spaces apart, on lines of at most `width`
// characters (a longer name on a line of its own), ending in a line end.
// Empty when no sector is in a numbered nebula.
std::string renderMapKey(const NebulaNameTable& names, const std::array<int, kSectorCount + 1>& nebulae,
                         std::size_t width);

// The widest line of the map, in terminal columns (one per character).
std::size_t mapViewWidth(const std::string& map);

// The 256-colour palette index of nebula n >= 1: bright colours that differ
// from their neighbours in the list, repeating after 24.
int nebulaColour(int nebula);

}  // namespace quorvex
