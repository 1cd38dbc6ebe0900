#include "universe/universe_grid.h"

namespace quorvex {

namespace {

// The step to the neighbour in direction d = 1..6 (index 0 unused). Even
// columns sit half a row lower, so the row step depends on the column.
constexpr int kColumnStep[7] = {0, 0, 1, 1, 0, -1, -1};
constexpr int kRowStepOdd[7] = {0, 1, 0, -1, -1, -1, 0};
constexpr int kRowStepEven[7] = {0, 1, 1, 0, -1, 0, 1};

}  // namespace

std::optional<CellPosition> neighbourOf(int x, int y, Direction d) {
  if (d < 1 || d > 6) return std::nullopt;
  const int nx = x + kColumnStep[d];
  const int ny = y + (x % 2 == 0 ? kRowStepEven[d] : kRowStepOdd[d]);
  if (nx < 1 || nx > kColumns || ny < 1 || ny > kRows) return std::nullopt;
  return CellPosition{static_cast<std::int16_t>(nx), static_cast<std::int16_t>(ny)};
}

const NeighbourTable& neighbourTable() {
  static const NeighbourTable table = [] {
    NeighbourTable built{};
    for (int x = 1; x <= kColumns; ++x) {
      for (int y = 1; y <= kRows; ++y) {
        auto& entry = built[cellIndex(x, y)];
        entry[0] = -1;
        for (Direction d = 1; d <= 6; ++d) {
          const auto next = neighbourOf(x, y, d);
          entry[static_cast<std::size_t>(d)] = next ? static_cast<std::int16_t>(cellIndex(next->x, next->y)) : -1;
        }
      }
    }
    return built;
  }();
  return table;
}

int openWarpCount(const UniverseGrid& grid, int x, int y) {
  const GridCell& cell = grid.at(x, y);
  int open = 0;
  for (Direction d = 1; d <= 6; ++d) open += cell.warp[d] != 0 ? 1 : 0;
  return open;
}

}  // namespace quorvex
