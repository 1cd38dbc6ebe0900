/*
 * Answers questions about a universe grid or model without changing it, as counts or as assertion
 * results. The assertion checks visit cells column by column, x outside and y inside, and return
 * at the first mismatch, so one failure can hide later ones. Throughout, a warp slot runs from 1
 * to 6 and holds a sector number, with 0 for a closed slot.
 */
#include "support/model_checks.h"

#include <array>
#include <vector>

namespace quorvex::testing {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

std::string cellName(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

int openSlots(const GridCell& cell) {
  int open = 0;
  for (Direction d = 1; d <= 6; ++d) open += cell.warp[d] != 0 ? 1 : 0;
  return open;
}

int totalOpenSlots(const UniverseGrid& grid) {
  int open = 0;
  for (const GridCell& cell : grid.cells) open += openSlots(cell);
  return open;
}

// Breadth-first search in which the vector is both the queue and the result: nothing is ever
// removed, so its final size is the number of sectors found.
int reachableFromSectorOne(const UniverseModel& model) {
  std::array<bool, kSectorCount + 1> seen{};
  std::vector<int> queue{1};
  seen[1] = true;
  // The loop goes by index because push_back may move the vector's storage, and the size is read
  // anew each round to take in sectors just added.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    for (Direction d = 1; d <= 6; ++d) {
      const int t = model.cellOf(queue[head]).warp[d];
      // A sector is marked when it is queued, not when it is visited, so two warps to the same
      // sector cannot queue it twice.
      if (t != 0 && !seen[static_cast<std::size_t>(t)]) {
        seen[static_cast<std::size_t>(t)] = true;
        queue.push_back(t);
      }
    }
  }
  return static_cast<int>(queue.size());
}

// Only what the grid holds is compared; a model's position and visit tables have to be checked
// separately.
AssertionResult sameGrid(const UniverseGrid& got, const UniverseGrid& expected) {
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const GridCell& a = got.at(x, y);
      const GridCell& b = expected.at(x, y);
      if (a.sector != b.sector) {
        return AssertionFailure() << cellName(x, y) << " holds " << a.sector << ", not " << b.sector;
      }
      for (Direction d = 1; d <= 6; ++d) {
        if (a.warp[d] != b.warp[d]) {
          return AssertionFailure() << cellName(x, y) << " d" << d << " is " << a.warp[d] << ", not " << b.warp[d];
        }
      }
    }
  }
  return AssertionSuccess();
}

AssertionResult isPermutationWithInverse(const UniverseModel& model) {
  std::array<bool, kSectorCount + 1> seen{};
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const int s = model.grid.at(x, y).sector;
      // The range check comes first because the number is then used as an index into seen and
      // position.
      if (!isSectorNumber(s)) return AssertionFailure() << "cell " << cellName(x, y) << " holds " << s;
      if (seen[static_cast<std::size_t>(s)]) return AssertionFailure() << "sector " << s << " stands twice";
      seen[static_cast<std::size_t>(s)] = true;
      if (model.position[s].x != x || model.position[s].y != y) {
        return AssertionFailure() << "SectorPosition(" << s << ") is "
                                  << cellName(model.position[s].x, model.position[s].y) << " but the sector stands in "
                                  << cellName(x, y);
      }
    }
  }
  return AssertionSuccess();
}

AssertionResult warpsJoinNeighboursBothWays(const UniverseModel& model) {
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const GridCell& cell = model.grid.at(x, y);
      for (Direction d = 1; d <= 6; ++d) {
        if (cell.warp[d] == 0) continue;
        // An open slot on the border can point at no cell, so the neighbour is tested before it is
        // read.
        const auto n = neighbourOf(x, y, d);
        if (!n) return AssertionFailure() << cellName(x, y) << " d" << d << " leads off the grid";
        const GridCell& far = model.grid.at(n->x, n->y);
        if (cell.warp[d] != far.sector) {
          return AssertionFailure() << cellName(x, y) << " d" << d << " names " << cell.warp[d] << ", neighbour holds "
                                    << far.sector;
        }
        // The neighbour's opposite slot must name this very sector; merely being open is not
        // enough.
        if (far.warp[oppositeDirection(d)] != cell.sector) {
          return AssertionFailure() << "warp " << cellName(x, y) << " d" << d << " has no way back";
        }
      }
    }
  }
  return AssertionSuccess();
}

AssertionResult everyCellHasAWarp(const UniverseGrid& grid) {
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      if (openSlots(grid.at(x, y)) == 0) return AssertionFailure() << cellName(x, y) << " has no warp";
    }
  }
  return AssertionSuccess();
}

}  // namespace quorvex::testing
