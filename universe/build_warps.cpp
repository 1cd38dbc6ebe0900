#include "universe/build_warps.h"

namespace quorvex {

void buildSectorWarps(UniverseModel& model, int s) {
  const CellPosition at = model.position[s];
  const std::size_t index = cellIndex(at.x, at.y);
  const auto& neighbours = neighbourTable()[index];
  GridCell& cell = model.grid.cells[index];
  for (Direction d = 1; d <= 6; ++d) {
    const int next = neighbours[static_cast<std::size_t>(d)];
    if (next >= 0) cell.warp[d] = model.grid.cells[static_cast<std::size_t>(next)].sector;
  }
}

void buildAllWarps(UniverseModel& model, Progress& progress) {
  progress.endLine();
  progress.startLine("Building warps");
  for (int s = 1; s <= kSectorCount; ++s) {
    buildSectorWarps(model, s);
    if (s % 25 == 0) progress.addDots(1);
  }
}

}  // namespace quorvex
