#include "universe/universe_grid.h"

#include <algorithm>

namespace quorvex {

std::optional<CellPosition> neighbourOf(int x, int y, Direction d) {
  const bool even = x % 2 == 0;
  int nx = x;
  int ny = y;
  switch (d) {
    case 1:
      ny = y + 1;
      break;
    case 2:
      nx = x + 1;
      ny = even ? y + 1 : y;
      break;
    case 3:
      nx = x + 1;
      ny = even ? y : y - 1;
      break;
    case 4:
      ny = y - 1;
      break;
    case 5:
      nx = x - 1;
      ny = even ? y : y - 1;
      break;
    case 6:
      nx = x - 1;
      ny = even ? y + 1 : y;
      break;
    default:
      return std::nullopt;
  }
  if (nx < 1 || nx > kColumns || ny < 1 || ny > kRows) return std::nullopt;
  return CellPosition{static_cast<std::int16_t>(nx), static_cast<std::int16_t>(ny)};
}

void writeNebulaName(NebulaName& record, std::string_view text) {
  record.fill(' ');
  const std::size_t n = std::min(text.size(), record.size());
  std::copy_n(text.begin(), n, record.begin());
}

}  // namespace quorvex
