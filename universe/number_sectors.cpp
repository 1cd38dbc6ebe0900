#include "universe/number_sectors.h"

#include <array>

namespace quorvex {
namespace {

constexpr int kRandomStageColumns = 34;
constexpr int kPoolSize = 150;

// Fills column x with the sectors `drawSector` gives, each one not yet
// placed, drawing again for a sector already placed. Without branches, as
// whether a drawn sector is free cannot be guessed: each draw is written to
// the next cell, and the cell is kept only when the sector was free (else
// the next draw overwrites it); a taken sector's position goes to the
// unused entry 0.
template <typename DrawSector>
void fillColumn(UniverseModel& model, int x, DrawSector drawSector) {
  int filled = 0;
  while (filled < kRows) {
    const int sector = drawSector();
    const bool free = model.position[sector].x == 0;
    model.grid.at(x, filled + 1).sector = static_cast<std::int16_t>(sector);
    model.position[free ? sector : 0] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(filled + 1)};
    filled += free ? 1 : 0;
  }
}

}  // namespace

void numberSectors(UniverseModel& model, Progress& progress) {
  seedEngine(model.random);
  progress.startLine("Numbering sectors");

  for (int x = 1; x <= kRandomStageColumns; ++x) {
    fillColumn(model, x, [&] { return drawInt(model.random, kSectorCount, 1); });
    progress.addDots(1);
  }

  // The sectors left over, in ascending order; 850 placements leave 150.
  std::array<std::int16_t, kPoolSize + 1> unplacedPool{};
  int poolCount = 0;
  for (int s = 1; s <= kSectorCount && poolCount < kPoolSize; ++s) {
    if (model.position[s].x <= 0) unplacedPool[static_cast<std::size_t>(++poolCount)] = static_cast<std::int16_t>(s);
  }

  for (int x = kRandomStageColumns + 1; x <= kColumns; ++x) {
    fillColumn(model, x, [&] { return unplacedPool[static_cast<std::size_t>(drawInt(model.random, kPoolSize, 1))]; });
    progress.addDots(1);
  }
  model.position[0] = {};  // entry 0 stays unused
}

}  // namespace quorvex
