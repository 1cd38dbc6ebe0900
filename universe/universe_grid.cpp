#include "universe/universe_grid.h"

namespace quorvex {

namespace {

// Worked out when the program is compiled: building it at each start took
// as long as numbering the sectors.
constexpr NeighbourTable kNeighbourTable = [] {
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

}  // namespace

const NeighbourTable& neighbourTable() { return kNeighbourTable; }

}  // namespace quorvex
