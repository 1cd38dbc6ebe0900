#pragma once
// The one in-memory model of the universe: the 40 x 25 hexagonal grid, the
// inverse table from sector to cell, the name records, the header sectors and
// the run state. Every table starts zero-filled.

#include <array>
#include <cstdint>
#include <optional>

#include "universe/random_source.h"

namespace quorvex {

inline constexpr int kColumns = 40;
inline constexpr int kRows = 25;
inline constexpr int kSectorCount = 1000;
inline constexpr int kNameRecordSize = 42;

// Federation space: sectors 1 to 10, placed as one block around sector 1,
// named as the Federation's, and never walled off by the closing.
inline constexpr int kFederationSpaceSize = 10;

// The complexity factors an operator may ask for. The lowest asks for no
// warp closed at random: the closing's budget is the factor less it, and the
// factor achieved is the budget continuity leaves plus it.
inline constexpr int kMinComplexityFactor = 5;
inline constexpr int kMaxComplexityFactor = 1800;
constexpr std::int16_t complexityBudgetOf(int factor) {
  return static_cast<std::int16_t>(factor - kMinComplexityFactor);
}
constexpr int achievedFactorOf(int budget) { return budget + kMinComplexityFactor; }

// 1..6, one per side of a hexagonal cell; 0 means "no direction".
using Direction = int;

struct CellPosition {
  std::int16_t x = 0;  // 1..40; 0 while the sector is not yet placed
  std::int16_t y = 0;  // 1..25
};

// RunState::orientation: the Ferrengi sector stands in the corner (1, 1), or
// in the far corner (40, 25), and the universe is laid out around it.
inline constexpr std::int16_t kFerrengiNearCorner = 0;
inline constexpr std::int16_t kFerrengiFarCorner = 1;
constexpr CellPosition ferrengiCorner(int orientation) {
  return orientation == kFerrengiFarCorner ? CellPosition{kColumns, kRows} : CellPosition{1, 1};
}

struct GridCell {
  std::int16_t sector = 0;
  // warp[d] for d = 1..6 holds the neighbouring sector this sector has a warp
  // to, or 0. Slot 0 is never used, so that directions index the array as is.
  std::array<std::int16_t, 7> warp{};
};

inline constexpr std::size_t kCellCount = std::size_t{kColumns} * kRows;

// The place of cell (x, y) in UniverseGrid::cells, column by column.
// REQUIRES: 1 <= x <= 40, 1 <= y <= 25.
constexpr std::size_t cellIndex(int x, int y) {
  return static_cast<std::size_t>(x - 1) * kRows + static_cast<std::size_t>(y - 1);
}

struct UniverseGrid {
  std::array<GridCell, kCellCount> cells{};

  // REQUIRES: 1 <= x <= 40, 1 <= y <= 25.
  GridCell& at(int x, int y) { return cells[cellIndex(x, y)]; }
  const GridCell& at(int x, int y) const { return cells[cellIndex(x, y)]; }
};

// The cell of each sector 1..1000; entry 0 is unused.
struct SectorPosition {
  std::array<CellPosition, kSectorCount + 1> cell{};

  CellPosition& operator[](int sector) { return cell[static_cast<std::size_t>(sector)]; }
  const CellPosition& operator[](int sector) const { return cell[static_cast<std::size_t>(sector)]; }
};

// Byte 0 is the length 0..41, bytes 1..41 the text, blank-filled. A record
// nothing has written is 42 zero bytes.
using NebulaName = std::array<std::uint8_t, kNameRecordSize>;

// Entries 0..1000; entry 0 belongs to no sector and is never written out.
struct NebulaNameTable {
  std::array<NebulaName, kSectorCount + 1> entry{};

  NebulaName& operator[](int sector) { return entry[static_cast<std::size_t>(sector)]; }
  const NebulaName& operator[](int sector) const { return entry[static_cast<std::size_t>(sector)]; }
};

struct SpecialSectorHeader {
  std::int16_t ferrengiSector = 0;
  std::int16_t federationSector = 0;
  std::int16_t southwestSector = 0;
  std::int16_t northeastSector = 0;
};

// RunState::coordinateMode, as the game's generator keeps it: the sign says
// where a nebula's "(B07)" coordinates go, the size how many characters of
// its name a record takes.
inline constexpr std::int16_t kCoordinatesBefore = -35;
inline constexpr std::int16_t kCoordinatesAfter = 35;
inline constexpr std::int16_t kNoCoordinates = 41;

// Whether records carry coordinates in `coordinateMode`.
constexpr bool hasCoordinates(int coordinateMode) {
  return coordinateMode == kCoordinatesBefore || coordinateMode == kCoordinatesAfter;
}

// How many characters of a nebula's name a record takes in `coordinateMode`.
constexpr std::size_t nameCharacters(int coordinateMode) {
  return static_cast<std::size_t>(coordinateMode < 0 ? -coordinateMode : coordinateMode);
}

struct RunState {
  SpecialSectorHeader header;
  std::int16_t orientation = 0;       // kFerrengiNearCorner or kFerrengiFarCorner
  std::int16_t coordinateMode = 0;    // kCoordinatesBefore, kCoordinatesAfter or kNoCoordinates
  std::int16_t complexityBudget = 0;  // complexityBudgetOf(factor), lowered per reopened warp
};

struct VisitCountTable {
  std::array<std::int16_t, kSectorCount + 1> count{};

  std::int16_t& operator[](int sector) { return count[static_cast<std::size_t>(sector)]; }
  std::int16_t operator[](int sector) const { return count[static_cast<std::size_t>(sector)]; }
};

// Everything a run works on, created once and handed to each phase in turn.
struct UniverseModel {
  UniverseGrid grid;
  SectorPosition position;
  NebulaNameTable names;
  VisitCountTable visits;
  RunState state;
  RandomSource random;

  GridCell& cellOf(int sector) { return grid.at(position[sector].x, position[sector].y); }
  const GridCell& cellOf(int sector) const { return grid.at(position[sector].x, position[sector].y); }
};

namespace grid_steps {
// The step to the neighbour in direction d = 1..6 (index 0 unused). Even
// columns sit half a row lower, so the row step depends on the column.
inline constexpr int kColumn[7] = {0, 0, 1, 1, 0, -1, -1};
inline constexpr int kRowOdd[7] = {0, 1, 0, -1, -1, -1, 0};
inline constexpr int kRowEven[7] = {0, 1, 1, 0, -1, 0, 1};
}  // namespace grid_steps

// The cell in direction d of (x, y), or none when it lies off the grid. Even
// columns sit half a row lower (towards larger y) than the odd ones.
constexpr std::optional<CellPosition> neighbourOf(int x, int y, Direction d) {
  if (d < 1 || d > 6) return std::nullopt;
  const int nx = x + grid_steps::kColumn[d];
  const int ny = y + (x % 2 == 0 ? grid_steps::kRowEven[d] : grid_steps::kRowOdd[d]);
  if (nx < 1 || nx > kColumns || ny < 1 || ny > kRows) return std::nullopt;
  return CellPosition{static_cast<std::int16_t>(nx), static_cast<std::int16_t>(ny)};
}

// For every cell index and direction 1..6, the index of the neighbouring
// cell, or -1 when it lies off the grid: neighbourOf as a table, for loops
// over the whole grid.
using NeighbourTable = std::array<std::array<std::int16_t, 7>, kCellCount>;
const NeighbourTable& neighbourTable();

// d + 3 for 1..3, d - 3 for 4..6.
constexpr Direction oppositeDirection(Direction d) { return d <= 3 ? d + 3 : d - 3; }

inline bool isSectorNumber(int value) { return value >= 1 && value <= kSectorCount; }

// The number of open warps (non-zero slots 1..6) of `cell`.
inline int openWarpCount(const GridCell& cell) {
  int open = 0;
  for (Direction d = 1; d <= 6; ++d) open += cell.warp[d] != 0 ? 1 : 0;
  return open;
}

// The number of open warps (non-zero slots 1..6) of cell (x, y).
// REQUIRES: 1 <= x <= 40, 1 <= y <= 25.
inline int openWarpCount(const UniverseGrid& grid, int x, int y) { return openWarpCount(grid.at(x, y)); }

}  // namespace quorvex
