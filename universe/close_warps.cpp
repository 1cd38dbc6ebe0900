#include "universe/close_warps.h"

#include <array>
#include <cstdint>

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

// The columns the two ends of a corner warp can stand in, checked when the
// program is compiled: columns 5 to 36 hold neither end of any, so a cell
// there needs no search of the table.
constexpr bool cornerWarpsWithinColumns(int nearLast, int farFirst) {
  for (const CornerWarp& warp : kCornerWarps[0]) {
    const auto other = neighbourOf(warp.x, warp.y, warp.d);
    if (warp.x > nearLast || !other || other->x > nearLast) return false;
  }
  for (const CornerWarp& warp : kCornerWarps[1]) {
    const auto other = neighbourOf(warp.x, warp.y, warp.d);
    if (warp.x < farFirst || !other || other->x < farFirst) return false;
  }
  return true;
}
constexpr int kNearCornerLastColumn = 4;
constexpr int kFarCornerFirstColumn = 37;
static_assert(cornerWarpsWithinColumns(kNearCornerLastColumn, kFarCornerFirstColumn));

bool isCornerExclusion(int orientation, int x, int y, Direction d) {
  if (x > kNearCornerLastColumn && x < kFarCornerFirstColumn) return false;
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
    // Whether a warp of each cell may close: the cell has not just one warp
    // left and its sector is not protected. Kept up to date as warps close,
    // so that each try asks one question of each end. Entry kCellCount
    // stands for "off the grid" and is never closable.
    std::array<std::int8_t, kCellCount> open{};
    std::array<std::uint8_t, kCellCount + 1> closable{};  // 1 or 0
    for (std::size_t i = 0; i < kCellCount; ++i) {
      open[i] = static_cast<std::int8_t>(openWarpCount(model.grid.cells[i]));
      closable[i] = open[i] != 1 && !isProtectedSector(header, model.grid.cells[i].sector) ? 1 : 0;
    }
    const NeighbourTable& neighbours = neighbourTable();
    const double dotStep = 40.0 / budget;
    double accumulator = 0.0;
    DrawCursor random(model.random);
    for (int closed = 0; closed < budget;) {
      const int x = random.draw(kColumns, 1);
      const int y = random.draw(kRows, 1);
      const std::size_t here = cellIndex(x, y);
      if (closable[here] == 0) continue;
      GridCell& cell = model.grid.cells[here];
      const Direction d = random.draw(6, 1);
      // A warp leads to the neighbouring cell in its direction.
      const int next = neighbours[here][static_cast<std::size_t>(d)];
      const std::size_t far = next >= 0 ? static_cast<std::size_t>(next) : kCellCount;
      // One branch for the three ways the far end can fail: whether it
      // holds cannot be guessed.
      if (((cell.warp[d] != 0 ? 1 : 0) & closable[far]) != 0) {
        model.grid.cells[far].warp[oppositeDirection(d)] = 0;
        cell.warp[d] = 0;
        for (const std::size_t end : {far, here}) {
          --open[end];
          closable[end] = open[end] != 1 ? 1 : 0;  // the sectors of both ends are not protected
        }
        ++closed;

        accumulator += dotStep;
        // The accumulator stays in [0, 1 + dotStep), so the integer part is
        // its floor, without the library's rounding.
        const int dots = static_cast<int>(accumulator);
        if (dots != 0) {  // most closes add none, and the call would take the loop's registers
          progress.addDots(dots);
          dotsPrinted += dots;
          accumulator -= dots;
        }
      }
    }
  }
  // Double-precision sums of the step reach 40 or 39 dots; the line always
  // ends with 40.
  progress.addDots((budget == 0 ? 39 : 0) + (dotsPrinted < 40 ? 1 : 0));
}

}  // namespace quorvex
