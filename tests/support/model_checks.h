#pragma once
// Questions the phase tests ask of a model, as plain figures or as gtest
// assertions that name the first cell where the answer goes wrong, and the
// scripted draws that steer a phase.

#include <gtest/gtest.h>

#include <string>

#include "universe/universe_grid.h"

namespace quorvex::testing {

// "(x,y)", for failure messages.
std::string cellName(int x, int y);

// The uniform that makes drawInt(n, k) give `value`, for a scripted source.
inline double uniformFor(int value, int n, int k) { return (value - k + 0.5) / n; }

// The open warp slots of a cell, and of the whole grid (twice the warps).
int openSlots(const GridCell& cell);
int totalOpenSlots(const UniverseGrid& grid);

// How many sectors sector 1 reaches along warps, itself included.
int reachableFromSectorOne(const UniverseModel& model);

// Same sectors in the same cells and the same warps.
::testing::AssertionResult sameGrid(const UniverseGrid& got, const UniverseGrid& expected);

// Each sector stands in exactly one cell, and position[] says where.
::testing::AssertionResult isPermutationWithInverse(const UniverseModel& model);

// Every warp leads to the neighbour in its direction, which has one back.
::testing::AssertionResult warpsJoinNeighboursBothWays(const UniverseModel& model);

::testing::AssertionResult everyCellHasAWarp(const UniverseGrid& grid);

}  // namespace quorvex::testing
