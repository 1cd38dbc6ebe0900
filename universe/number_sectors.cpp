/*
 * Fills the grid by drawing a sector for each cell and drawing again while the result is already
 * placed. A position with x 0 means unplaced, as columns start at 1; place keeps grid and position
 * in step, and the redraw tests depend on that.
 */
#include "universe/number_sectors.h"

#include <array>

namespace quorvex {
namespace {

constexpr int kRandomStageColumns = 34;
constexpr int kPoolSize = 150;

void place(UniverseModel& model, int sector, int x, int y) {
  model.grid.at(x, y).sector = static_cast<std::int16_t>(sector);
  model.position[sector] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

}  // namespace

void numberSectors(UniverseModel& model, Progress& progress) {
  seedEngine(model.random);
  progress.startLine("Numbering sectors");

  for (int x = 1; x <= kRandomStageColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      int sector = 0;
      do {
        sector = drawInt(model.random, kSectorCount, 1);
      } while (model.position[sector].x != 0);
      place(model, sector, x, y);
    }
    progress.addDots(1);
  }

  // The sectors left over, in ascending order; 850 placements leave 150.
  std::array<std::int16_t, kPoolSize + 1> unplacedPool{};
  int poolCount = 0;
  for (int s = 1; s <= kSectorCount && poolCount < kPoolSize; ++s) {
    if (model.position[s].x <= 0) unplacedPool[static_cast<std::size_t>(++poolCount)] = static_cast<std::int16_t>(s);
  }

  for (int x = kRandomStageColumns + 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      int sector = 0;
      do {
        // The pool is not shrunk as it empties: used entries stay and are rejected by their
        // position, so late cells take many draws.
        sector = unplacedPool[static_cast<std::size_t>(drawInt(model.random, kPoolSize, 1))];
      } while (model.position[sector].x != 0);
      place(model, sector, x, y);
    }
    progress.addDots(1);
  }
}

}  // namespace quorvex
