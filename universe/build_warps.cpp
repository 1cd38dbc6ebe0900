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
  // Cell by cell rather than sector by sector: a cell's warps depend only on
  // the sectors around it, so the order changes nothing, and in grid order
  // the loads are in sequence and the grid's edges come at a steady beat.
  const NeighbourTable& neighbours = neighbourTable();
  for (std::size_t index = 0; index < kCellCount; ++index) {
    GridCell& cell = model.grid.cells[index];
    for (Direction d = 1; d <= 6; ++d) {
      const int next = neighbours[index][static_cast<std::size_t>(d)];
      if (next >= 0) cell.warp[d] = model.grid.cells[static_cast<std::size_t>(next)].sector;
    }
  }
  for (int dot = 0; dot < kSectorCount / 25; ++dot) progress.addDots(1);
}

}  // namespace quorvex
