// Special sector placement: the seven draws in order, the fixed block of
// sectors 1..10, header fields that repeat or name no sector, and moveSectorTo.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/lattice.h"
#include "support/model_checks.h"
#include "support/test_support.h"
#include "universe/place_special_sectors.h"

namespace quorvex::testing {
namespace {

constexpr CellPosition kFixedBlock[10] = {{21, 13}, {21, 14}, {22, 13}, {22, 12}, {21, 12},
                                          {20, 12}, {20, 13}, {20, 14}, {21, 15}, {22, 14}};

TEST(MoveSectorTo, SwapsWithTheSectorInTheTarget) {
  auto model = std::make_unique<UniverseModel>();
  placeInOrder(*model);
  const CellPosition from = model->position[42];
  const int displaced = model->grid.at(30, 7).sector;
  moveSectorTo(*model, 42, 30, 7);
  EXPECT_EQ(model->grid.at(30, 7).sector, 42);
  EXPECT_EQ(model->grid.at(from.x, from.y).sector, displaced);
  EXPECT_TRUE(isPermutationWithInverse(*model));

  // Moving a sector into its own cell changes nothing.
  const auto before = model->grid;
  moveSectorTo(*model, 42, 30, 7);
  EXPECT_TRUE(sameGrid(model->grid, before));
  EXPECT_TRUE(isPermutationWithInverse(*model));
}

struct PlacementCase {
  const char* name;
  SpecialSectorHeader header;
  std::array<double, 7> draws;  // orientation, federation x, y, southwest x, y, northeast x, y
  int orientation;
  CellPosition federation, southwest, northeast;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PlaceSpecialSectorsTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceSpecialSectorsTest, MovesTheFourteenSectorsWithSevenDrawsInOrder) {
  const PlacementCase& c = GetParam();
  auto model = std::make_unique<UniverseModel>();
  placeInOrder(*model);
  const auto before = model->grid;
  model->state.header = c.header;
  scriptDraws(model->random, std::vector<double>(c.draws.begin(), c.draws.end()));
  RecordingConsole console;
  placeSpecialSectors(*model, console.progress);

  EXPECT_EQ(model->random.scriptPosition, 7u);
  EXPECT_EQ(model->state.orientation, c.orientation);
  ASSERT_TRUE(isPermutationWithInverse(*model));
  for (const GridCell& cell : model->grid.cells) ASSERT_EQ(openSlots(cell), 0);

  const SpecialSectorHeader& h = c.header;
  const CellPosition corner = c.orientation == 0 ? CellPosition{1, 1} : CellPosition{40, 25};
  auto at = [&](CellPosition p) { return model->grid.at(p.x, p.y).sector; };
  // Each header sector stands in its target, unless a later field names it too.
  const std::array<std::pair<int, CellPosition>, 4> targets{{{h.ferrengiSector, corner},
                                                             {h.federationSector, c.federation},
                                                             {h.southwestSector, c.southwest},
                                                             {h.northeastSector, c.northeast}}};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const int s = targets[i].first;
    if (!isSectorNumber(s)) continue;
    bool namedLater = false;
    for (std::size_t j = i + 1; j < targets.size(); ++j) namedLater = namedLater || targets[j].first == s;
    if (!namedLater) {
      EXPECT_EQ(at(targets[i].second), s) << "header field " << i;
    }
  }

  // Sectors 1..10 stand in the fixed block, except those the header moved on.
  std::set<int> moved;
  for (const auto& [s, cell] : targets) {
    if (isSectorNumber(s)) moved.insert(s);
  }
  for (int s = 1; s <= 10; ++s) {
    if (moved.count(s) == 0) {
      EXPECT_EQ(at(kFixedBlock[s - 1]), s) << "sector " << s;
    }
    moved.insert(s);
  }

  // Every other sector stands where it stood, or in a cell that a moved
  // sector left: its first cell or a target it was moved on from.
  std::set<std::pair<int, int>> leftCells;
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      if (moved.count(before.at(x, y).sector) != 0) leftCells.insert({x, y});
    }
  }
  for (const CellPosition& p : kFixedBlock) leftCells.insert({p.x, p.y});
  for (const auto& [s, cell] : targets) leftCells.insert({cell.x, cell.y});
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const int s = model->grid.at(x, y).sector;
      if (moved.count(s) != 0 || before.at(x, y).sector == s) continue;
      EXPECT_TRUE(leftCells.count({x, y}) != 0) << "sector " << s << " moved to " << cellName(x, y);
    }
  }

  std::vector<std::string> expected{"\r\n", "      Placing special sectors"};
  for (const auto& chunk : dotChunks(10, 2)) expected.push_back(chunk);
  for (const auto& chunk : {dots(6), dots(6), dots(4), dots(4)}) expected.push_back(chunk);
  EXPECT_EQ(console.chunks, expected);
}

const double kTop = std::nextafter(1.0, 0.0);

INSTANTIATE_TEST_SUITE_P(
    Headers, PlaceSpecialSectorsTest,
    ::testing::Values(
        // Each draw picks a different place in its range, so a draw taken out
        // of order lands somewhere else.
        PlacementCase{"Orientation0",
                      {500, 600, 700, 800},
                      {0.1, 0.0, kTop, 0.5, 0.25, 0.75, 0.9},
                      0,
                      {25, 24},
                      {9, 19},
                      {36, 10}},
        PlacementCase{
            "Orientation1", {500, 600, 700, 800}, {0.5, kTop, 0.0, 0.0, kTop, kTop, 0.0}, 1, {16, 2}, {2, 25}, {39, 2}},
        // A header sector from 1..10 leaves the fixed block for its target.
        PlacementCase{"HeaderSectorFromTheFixedBlock",
                      {3, 7, 700, 10},
                      {0.0, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3},
                      0,
                      {27, 17},
                      {6, 19},
                      {30, 4}},
        // The later of two equal fields wins.
        PlacementCase{"DuplicateHeaderSectors",
                      {600, 600, 600, 800},
                      {kTop, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6},
                      1,
                      {13, 8},
                      {11, 22},
                      {34, 7}},
        // Header fields that are no sector numbers move nothing.
        PlacementCase{"ValuesOutsideTheSectorRange",
                      {0, -1, 1001, 800},
                      {0.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
                      0,
                      {29, 19},
                      {9, 21},
                      {33, 6}}),
    [](const ::testing::TestParamInfo<PlacementCase>& param) { return std::string(param.param.name); });

TEST(PlaceSpecialSectors, DuplicateFieldsMoveTheDisplacedSectorIntoTheEarlierTarget) {
  // federation == southwest: 600 goes to its federation cell, then on to the
  // southwest cell; the sector that stood there takes the federation cell.
  auto model = std::make_unique<UniverseModel>();
  placeInOrder(*model);
  model->state.header = {500, 600, 600, 800};
  scriptDraws(model->random, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
  const int inSouthwestCell = model->grid.at(2, 17).sector;
  MemoryConsole console;
  placeSpecialSectors(*model, console.progress);
  EXPECT_EQ(model->grid.at(2, 17).sector, 600);
  EXPECT_EQ(model->grid.at(25, 14).sector, inSouthwestCell);
}

TEST(PlaceSpecialSectors, ASectorAlreadyInItsTargetStaysAndNothingElseMoves) {
  auto model = std::make_unique<UniverseModel>();
  placeInOrder(*model);
  model->state.header = {-5, model->grid.at(29, 19).sector, 0, 0};
  scriptDraws(model->random, {0.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
  // Sectors 1..10 first, so that only the federation move is left to look at.
  for (int s = 1; s <= 10; ++s) moveSectorTo(*model, s, kFixedBlock[s - 1].x, kFixedBlock[s - 1].y);
  const auto before = model->grid;
  MemoryConsole console;
  placeSpecialSectors(*model, console.progress);
  EXPECT_TRUE(sameGrid(model->grid, before));
}

}  // namespace
}  // namespace quorvex::testing
