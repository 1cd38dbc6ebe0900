/*
 * Builds universes with no random step: sectors are placed first, warps then copy the numbers
 * found in adjacent cells, and corner closures come last, since filling again would reopen them.
 */
#include "support/lattice.h"

namespace quorvex::testing {

void placeInOrder(UniverseModel& model, SectorOrder order) {
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const int i = (x - 1) * kRows + (y - 1);
      // The remainder is 0..999, so adding 1 gives a valid sector: with kScatteredOrder, cell
      // (21,13) has i = 512, and (512 + 488) * 337 % 1000 + 1 = 1.
      const auto s = static_cast<std::int16_t>((i + order.offset) * order.stride % kSectorCount + 1);
      model.grid.at(x, y).sector = s;
      model.position[s] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    }
  }
}

void fillLattice(UniverseModel& model) {
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      for (Direction d = 1; d <= 6; ++d) {
        // Sets this cell's end only; the neighbour's own turn sets the way back. At the grid's
        // edge the slot is left untouched.
        if (const auto n = neighbourOf(x, y, d)) model.grid.at(x, y).warp[d] = model.grid.at(n->x, n->y).sector;
      }
    }
  }
}

std::unique_ptr<UniverseModel> latticeModel(int orientation, SectorOrder order) {
  auto model = std::make_unique<UniverseModel>();
  placeInOrder(*model, order);
  fillLattice(*model);
  model->state.header = {500, 600, 700, 800};
  model->state.orientation = static_cast<std::int16_t>(orientation);
  return model;
}

void applyCornerClosures(UniverseGrid& grid, int orientation) {
  for (const CornerWarp& w : kCornerWarps[orientation]) {
    grid.at(w.end.x, w.end.y).warp[w.end.d] = 0;
    grid.at(w.other.x, w.other.y).warp[w.other.d] = 0;
  }
}

}  // namespace quorvex::testing
