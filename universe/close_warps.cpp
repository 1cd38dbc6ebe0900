#include "universe/close_warps.h"

#include <array>

namespace quorvex {
namespace {

struct CornerWarp {
  std::int16_t x;
  std::int16_t y;
  Direction d;
};

// The five warps that make the corridor (4,1)-(3,1)-(2,1)-(1,1); orientation 1
// is the same mirrored through the grid's centre.
constexpr CornerWarp kCornerWarps[2][5] = {
    {{1, 1, 1}, {2, 1, 6}, {2, 1, 1}, {2, 1, 2}, {3, 1, 1}},
    {{40, 25, 4}, {39, 25, 3}, {39, 25, 4}, {39, 25, 5}, {38, 25, 4}},
};

}  // namespace

bool isProtectedSector(const SpecialSectorHeader& header, int sector) {
  return sector <= kFederationSpaceSize || sector == header.federationSector || sector == header.southwestSector ||
         sector == header.northeastSector;
}

bool isCornerExclusion(int orientation, int x, int y, Direction d) {
  for (const CornerWarp& warp : kCornerWarps[orientation == kFerrengiFarCorner ? 1 : 0]) {
    if (warp.x == x && warp.y == y && warp.d == d) return true;
    const auto other = neighbourOf(warp.x, warp.y, warp.d);
    if (other && other->x == x && other->y == y && oppositeDirection(warp.d) == d) return true;
  }
  return false;
}

void closeWarps(UniverseModel& model, Progress& progress, std::int16_t budget) {
  for (const CornerWarp& warp : kCornerWarps[model.state.orientation == kFerrengiFarCorner ? 1 : 0]) {
    const auto other = neighbourOf(warp.x, warp.y, warp.d);
    model.grid.at(warp.x, warp.y).warp[warp.d] = 0;
    model.grid.at(other->x, other->y).warp[oppositeDirection(warp.d)] = 0;
  }

  progress.endLine();
  progress.startLine("Closing warps");

  const SpecialSectorHeader& header = model.state.header;
  int dotsPrinted = 0;
  if (budget > 0) {
    // openWarpCount of every cell, kept up to date as warps close: the loop
    // asks it twice a try.
    std::array<std::int8_t, kCellCount> open{};
    for (std::size_t i = 0; i < kCellCount; ++i) open[i] = static_cast<std::int8_t>(openWarpCount(model.grid.cells[i]));
    const double dotStep = 40.0 / budget;
    double accumulator = 0.0;
    for (int closed = 0; closed < budget;) {
      const int x = drawInt(model.random, kColumns, 1);
      const int y = drawInt(model.random, kRows, 1);
      if (open[cellIndex(x, y)] == 1) continue;
      GridCell& cell = model.grid.at(x, y);
      if (isProtectedSector(header, cell.sector)) continue;
      const Direction d = drawInt(model.random, 6, 1);
      const int target = cell.warp[d];
      if (target == 0) continue;
      const CellPosition far = model.position[target];
      if (open[cellIndex(far.x, far.y)] == 1) continue;
      if (isProtectedSector(header, target)) continue;

      model.grid.at(far.x, far.y).warp[oppositeDirection(d)] = 0;
      cell.warp[d] = 0;
      --open[cellIndex(far.x, far.y)];
      --open[cellIndex(x, y)];
      ++closed;

      accumulator += dotStep;
      // The accumulator stays in [0, 1 + dotStep), so the integer part is
      // its floor, without the library's rounding.
      const int dots = static_cast<int>(accumulator);
      progress.addDots(dots);
      dotsPrinted += dots;
      accumulator -= dots;
    }
  }
  // Double-precision sums of the step reach 40 or 39 dots; the line always
  // ends with 40.
  progress.addDots((budget == 0 ? 39 : 0) + (dotsPrinted < 40 ? 1 : 0));
}

}  // namespace quorvex
