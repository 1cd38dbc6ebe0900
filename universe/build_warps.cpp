#include "universe/build_warps.h"

#include "app/console.h"

namespace quorvex {

void buildSectorWarps(UniverseModel& model, int s) {
  const CellPosition at = model.position[s];
  GridCell& cell = model.grid.at(at.x, at.y);
  for (Direction d = 1; d <= 6; ++d) {
    if (const auto next = neighbourOf(at.x, at.y, d)) cell.warp[d] = model.grid.at(next->x, next->y).sector;
  }
}

void buildAllWarps(UniverseModel& model, ConsoleDevice& console) {
  printLine(console, "");
  printLine(console, "               Building warps;");
  for (int s = 1; s <= kSectorCount; ++s) {
    buildSectorWarps(model, s);
    if (s % 25 == 0) printLine(console, ".;");
  }
}

}  // namespace quorvex
