/*
 * Moves chosen sectors to fixed or drawn cells by swapping each with the sector already there, so
 * grid and position stay inverse to each other. The block around sector 1 and the drawn rectangles
 * do not overlap, so a later move does not land on an earlier one's cell.
 */
#include "universe/place_special_sectors.h"

namespace quorvex {
namespace {

// Sector s of 1..10 goes to kFixedBlock[s - 1]: sector 1 in the middle, 2..7
// around it in directions 1..6, 8..10 below sectors 7, 2 and 3.
constexpr CellPosition kFixedBlock[kFederationSpaceSize] = {{21, 13}, {21, 14}, {22, 13}, {22, 12}, {21, 12},
                                                            {20, 12}, {20, 13}, {20, 14}, {21, 15}, {22, 14}};

void moveToDrawnCell(UniverseModel& model, int s, int xCount, int xFirst, int yCount, int yFirst) {
  // Drawn in separate statements to fix the order, x before y; as call arguments the order would
  // be unspecified.
  const int x = drawInt(model.random, xCount, xFirst);
  const int y = drawInt(model.random, yCount, yFirst);
  moveSectorTo(model, s, x, y);
}

}  // namespace

void moveSectorTo(UniverseModel& model, int s, int x, int y) {
  // A rejected number moves nothing, though moveToDrawnCell has made its two draws by then.
  if (!isSectorNumber(s)) return;
  GridCell& target = model.grid.at(x, y);
  const std::int16_t displaced = target.sector;
  // Read before position is overwritten. If s already stands on the target, displaced is s and the
  // swap changes nothing.
  const CellPosition left = model.position[s];
  model.grid.at(left.x, left.y).sector = displaced;
  model.position[displaced] = left;
  target.sector = static_cast<std::int16_t>(s);
  model.position[s] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

void placeSpecialSectors(UniverseModel& model, Progress& progress) {
  progress.endLine();
  progress.startLine("Placing special sectors");
  for (int s = 1; s <= kFederationSpaceSize; ++s) {
    moveSectorTo(model, s, kFixedBlock[s - 1].x, kFixedBlock[s - 1].y);
    progress.addDots(2);
  }

  const SpecialSectorHeader& header = model.state.header;
  // Draws 0 or 1 and stores it, as closeWarps later picks the corner to seal by it.
  model.state.orientation = static_cast<std::int16_t>(drawInt(model.random, 2, 0));
  const bool farCorner = model.state.orientation == kFerrengiFarCorner;
  const CellPosition corner = ferrengiCorner(model.state.orientation);
  moveSectorTo(model, header.ferrengiSector, corner.x, corner.y);
  progress.addDots(6);

  if (farCorner) {
    // Columns 8 to 16, rows 2 to 12; the other case gives columns 25 to 33, rows 14 to 24, each
    // away from the Ferrengi corner.
    moveToDrawnCell(model, header.federationSector, 9, 8, 11, 2);
  } else {
    moveToDrawnCell(model, header.federationSector, 9, 25, 11, 14);
  }
  progress.addDots(6);

  moveToDrawnCell(model, header.southwestSector, 15, 2, 9, 17);
  progress.addDots(4);
  moveToDrawnCell(model, header.northeastSector, 14, 26, 9, 2);
  progress.addDots(4);
}

}  // namespace quorvex
