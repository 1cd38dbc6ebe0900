#pragma once
// The universe as one interactive HTML page: the grid drawn as the SVG
// picture draws it, the sectors' warps, nebulae, figures and choke points as
// data, and the script that finds routes on it. Self-contained: it loads
// nothing from anywhere.

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/universe_check.h"
#include "universe/universe_grid.h"

namespace quorvex {

// The page of the universe in `model` (its cells, names and header) with
// the warps `warps`; the seed is shown when it is known.
// REQUIRES: every sector stands in its cell, model.position matching it.
std::string renderUniversePage(const UniverseModel& model, const SectorWarpTable& warps,
                               std::optional<std::uint64_t> seed);

// The style, the panels and the script of the page, the same for every
// universe.
const char* universePageStyle();
const char* universePageBody();
const char* universePageScript();

}  // namespace quorvex
