// Continuity assurance on hand-built mazes with scripted draws: the
// least-visited walk, the choice of sectors to repair, the warp openings and
// the corner they must leave sealed, the 46-walk failure, and a connected
// maze on which the walk gives up.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "errors/run_failure.h"
#include "support/lattice.h"
#include "support/model_checks.h"
#include "support/reference_continuity.h"
#include "support/test_support.h"
#include "universe/assure_continuity.h"
#include "universe/build_warps.h"
#include "universe/close_warps.h"
#include "universe/number_sectors.h"
#include "universe/place_special_sectors.h"

namespace quorvex::testing {
namespace {

double uniformForDirection(Direction d) { return (d - 0.5) / 6; }

const std::string kLabel = "\r\nAssuring universal continuity";

// A full lattice in the scattered order, sector 1 in the middle cell (21,13),
// with 100 warps left to reopen.
std::unique_ptr<UniverseModel> continuityModel(int orientation) {
  auto model = latticeModel(orientation, kScatteredOrder);
  model->state.complexityBudget = 100;
  return model;
}

void closeWarp(UniverseModel& model, int x, int y, Direction d) {
  const auto n = neighbourOf(x, y, d);
  ASSERT_TRUE(n.has_value());
  model.grid.at(x, y).warp[d] = 0;
  model.grid.at(n->x, n->y).warp[oppositeDirection(d)] = 0;
}

// The five warps that seal the Ferrengi corner.
void sealCorner(UniverseModel& model) { applyCornerClosures(model.grid, model.state.orientation); }

::testing::AssertionResult sameWarps(const UniverseGrid& got, const UniverseGrid& expected) {
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      for (Direction d = 1; d <= 6; ++d) {
        if (got.at(x, y).warp[d] != expected.at(x, y).warp[d]) {
          return ::testing::AssertionFailure() << cellName(x, y) << " d" << d << " is " << got.at(x, y).warp[d]
                                               << ", expected " << expected.at(x, y).warp[d];
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// leastVisitedSlot, the walk's choice of its next sector

TEST(LeastVisitedSlot, PicksTheStrictlyLeastVisitedOpenWarpTiesToTheLowestDirection) {
  struct Case {
    const char* name;
    std::array<bool, 7> open;   // slots 1..6
    std::array<int, 7> visits;  // of the neighbour in each direction
    Direction expected;
  };
  const Case cases[] = {
      {"no warp at all", {false, false, false, false, false, false, false}, {0, 0, 0, 0, 0, 0, 0}, 0},
      {"all equal: the lowest", {false, true, true, true, true, true, true}, {0, 2, 2, 2, 2, 2, 2}, 1},
      {"a tie later on keeps the first", {false, true, true, true, true, true, true}, {0, 4, 3, 1, 5, 1, 2}, 3},
      {"the least", {false, true, true, true, true, true, true}, {0, 4, 3, 2, 5, 1, 2}, 5},
      {"the least in the last slot", {false, true, true, true, true, true, true}, {0, 4, 3, 2, 5, 3, 1}, 6},
      {"a tie across the halves", {false, true, true, true, true, true, true}, {0, 4, 3, 2, 5, 3, 2}, 3},
      {"closed slots are skipped", {false, false, true, false, true, false, true}, {0, 0, 3, 0, 2, 0, 2}, 4},
      {"an unvisited neighbour wins", {false, true, false, false, false, false, true}, {0, 7, 0, 0, 0, 0, 0}, 6},
      {"high counts", {false, true, true, true, true, true, true}, {0, 32000, 31999, 32001, 32766, 31999, 32000}, 2},
  };
  for (const Case& c : cases) {
    auto model = continuityModel(0);
    const int s = model->grid.at(10, 10).sector;
    GridCell& cell = model->grid.at(10, 10);
    for (Direction d = 1; d <= 6; ++d) {
      const int neighbour = cell.warp[d];
      model->visits[neighbour] = static_cast<std::int16_t>(c.visits[static_cast<std::size_t>(d)]);
      if (!c.open[static_cast<std::size_t>(d)]) cell.warp[d] = 0;
    }
    model->visits[s] = 1;  // the walk's own arrival
    EXPECT_EQ(referenceLeastVisitedDirection(*model, s), c.expected) << c.name << ": the rule itself";

    WarpSlots slots{};
    for (Direction d = 1; d <= 6; ++d) slots[static_cast<std::size_t>(d - 1)] = cell.warp[d];
    EXPECT_EQ(leastVisitedSlot(walkKeysOf(model->visits), slots), c.expected == 0 ? 0 : cell.warp[c.expected])
        << c.name;
  }
}

// ---------------------------------------------------------------------------
// openWarpFrom and the corner exclusions

TEST(CornerExclusion, ExactlyTheTwoEndsOfTheFiveCornerWarps) {
  struct Excluded {
    int x, y;
    std::set<Direction> directions;
  };
  const std::vector<Excluded> table[2] = {
      {{1, 1, {1}}, {2, 1, {1, 2, 6}}, {3, 1, {1}}, {1, 2, {3, 4}}, {2, 2, {4}}, {3, 2, {4, 5}}},
      {{40, 25, {4}}, {39, 25, {3, 4, 5}}, {38, 25, {4}}, {40, 24, {1, 6}}, {39, 24, {1}}, {38, 24, {1, 2}}},
  };
  for (int orientation : {0, 1}) {
    for (int x = 1; x <= kColumns; ++x) {
      for (int y = 1; y <= kRows; ++y) {
        for (Direction d = 1; d <= 6; ++d) {
          bool expected = false;
          for (const Excluded& e : table[orientation]) {
            expected = expected || (e.x == x && e.y == y && e.directions.count(d) != 0);
          }
          ASSERT_EQ(isCornerExclusion(orientation, x, y, d), expected)
              << "orientation " << orientation << " " << cellName(x, y) << " d" << d;
        }
      }
    }
  }
}

TEST(OpenWarpFrom, AFullCellDrawsNothing) {
  auto model = continuityModel(0);
  const auto before = model->grid;
  scriptDraws(model->random, {0.5});
  openWarpFrom(*model, model->grid.at(10, 10).sector);
  EXPECT_EQ(model->random.scriptPosition, 0u);
  EXPECT_EQ(model->state.complexityBudget, 100);
  EXPECT_TRUE(sameWarps(model->grid, before));
}

TEST(OpenWarpFrom, TheFerrengiCornerCellCanOpenNothingIn49Tries) {
  for (int orientation : {0, 1}) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    auto model = continuityModel(orientation);
    sealCorner(*model);
    const auto before = model->grid;
    std::vector<double> script;
    script.reserve(60);
    for (int i = 0; i < 60; ++i) script.push_back(uniformForDirection(i % 6 + 1));
    scriptDraws(model->random, script);
    openWarpFrom(*model, orientation == 0 ? model->grid.at(1, 1).sector : model->grid.at(40, 25).sector);
    EXPECT_EQ(model->random.scriptPosition, 49u);
    EXPECT_EQ(model->state.complexityBudget, 100);
    EXPECT_TRUE(sameWarps(model->grid, before));
  }
}

TEST(OpenWarpFrom, FailedTriesGoOnUntilAnOpenableDirection) {
  struct Case {
    const char* name;
    int orientation;
    int x, y;
    std::vector<Direction> closeFirst;  // warps of (x, y) to close beforehand
    std::vector<Direction> draws;       // the last one opens
  };
  const Case cases[] = {
      // (2,1) may open only its warp to (3,1): d1, d2 and d6 are excluded,
      // d4 leads off the grid and d5 is open.
      {"next to the corner, orientation 0", 0, 2, 1, {3}, {1, 2, 6, 4, 5, 3}},
      // (39,25): d3, d4, d5 excluded, d1 off the grid, d2 open.
      {"next to the corner, orientation 1", 1, 39, 25, {6}, {3, 4, 5, 1, 2, 6}},
      // Column 1: d5 and d6 lead off the grid; d1 is open.
      {"off the grid in column 1", 0, 1, 10, {2, 3}, {5, 6, 1, 6, 5, 3}},
      // The neighbour's own state is not looked at: it may be protected.
      {"towards sector 1", 0, 22, 14, {5}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = continuityModel(c.orientation);
    sealCorner(*model);
    for (Direction d : c.closeFirst) closeWarp(*model, c.x, c.y, d);
    auto expected = model->grid;
    const Direction opened = c.draws.back();
    const auto far = neighbourOf(c.x, c.y, opened);
    ASSERT_TRUE(far.has_value());
    expected.at(c.x, c.y).warp[opened] = model->grid.at(far->x, far->y).sector;
    expected.at(far->x, far->y).warp[oppositeDirection(opened)] = model->grid.at(c.x, c.y).sector;
    std::vector<double> script;
    for (Direction d : c.draws) script.push_back(uniformForDirection(d));
    script.push_back(uniformForDirection(opened == 1 ? 2 : 1));  // must stay unused
    scriptDraws(model->random, script);

    openWarpFrom(*model, model->grid.at(c.x, c.y).sector);
    EXPECT_EQ(model->random.scriptPosition, c.draws.size());
    EXPECT_EQ(model->state.complexityBudget, 99);
    EXPECT_TRUE(sameWarps(model->grid, expected));
  }
}

// ---------------------------------------------------------------------------
// assureContinuity

TEST(AssureContinuity, AWholeMazeIsCoveredByTheFirstWalk) {
  auto model = continuityModel(0);
  sealCorner(*model);
  const auto before = model->grid;
  scriptDraws(model->random, {0.5});  // must stay unused
  MemoryConsole console;
  int walks = 0;
  assureContinuity(*model, console.progress, &walks);
  EXPECT_EQ(console.output(), kLabel + dots(40));
  EXPECT_EQ(walks, 1);
  EXPECT_EQ(model->random.scriptPosition, 0u);
  EXPECT_EQ(model->state.complexityBudget, 100);
  EXPECT_TRUE(sameWarps(model->grid, before));
}

// Row 25 from column 1 to column `length` is cut off from the rest and from
// column length + 1 (if any): a path that the first walk cannot enter.
struct StrideCase {
  int length;
  std::size_t expectedChosen;
};

void PrintTo(const StrideCase& c, std::ostream* os) {
  *os << c.length << " unreached, " << c.expectedChosen << " chosen";
}

class RepairStrideTest : public ::testing::TestWithParam<StrideCase> {};

TEST_P(RepairStrideTest, TheRepairChoosesEveryKthUnreachedSectorInSectorOrder) {
  const StrideCase c = GetParam();
  auto model = continuityModel(0);
  sealCorner(*model);
  std::vector<int> cutOff;
  for (int x = 1; x <= c.length; ++x) {
    closeWarp(*model, x, 25, 4);
    if (x % 2 == 1) {
      if (x > 1) closeWarp(*model, x, 25, 5);
      closeWarp(*model, x, 25, 3);
    }
    cutOff.push_back(model->grid.at(x, 25).sector);
  }
  if (c.length < kColumns) closeWarp(*model, c.length, 25, c.length % 2 == 0 ? 3 : 2);
  ASSERT_EQ(reachableFromSectorOne(*model), kSectorCount - c.length);
  const auto before = model->grid;

  // Every repair draw is d4, which reopens the warp up to row 24.
  scriptDraws(model->random, std::vector<double>(100, uniformForDirection(4)));
  RecordingConsole console;
  assureContinuity(*model, console.progress);

  std::sort(cutOff.begin(), cutOff.end());
  const std::size_t stride = static_cast<std::size_t>(c.length) / 36 + 1;
  std::set<int> chosen;
  for (std::size_t i = 0; i < cutOff.size(); i += stride) chosen.insert(cutOff[i]);
  ASSERT_EQ(chosen.size(), c.expectedChosen);

  for (int x = 1; x <= c.length; ++x) {
    const int s = model->grid.at(x, 25).sector;
    const bool reopened = model->grid.at(x, 25).warp[4] != 0;
    EXPECT_EQ(reopened, chosen.count(s) != 0) << "sector " << s << " at " << cellName(x, 25);
    if (reopened) {
      EXPECT_EQ(model->grid.at(x, 24).warp[1], s);
    }
  }
  EXPECT_EQ(model->random.scriptPosition, c.expectedChosen);
  EXPECT_EQ(model->state.complexityBudget, 100 - static_cast<int>(c.expectedChosen));
  const int firstWalkDots = (kSectorCount - c.length) / 25;
  EXPECT_EQ(console.output(), kLabel + dots(firstWalkDots) + "\r\n" + std::string(23, ' ') + "Pass 2" + dots(40));
  EXPECT_EQ(reachableFromSectorOne(*model), kSectorCount);

  // Apart from the reopened warps the maze is as it was.
  for (int x = 1; x <= c.length; ++x) {
    if (model->grid.at(x, 25).warp[4] != 0) closeWarp(*model, x, 25, 4);
  }
  EXPECT_TRUE(sameWarps(model->grid, before));
}

INSTANTIATE_TEST_SUITE_P(Unreached, RepairStrideTest,
                         ::testing::Values(StrideCase{35, 35},  // stride 1: all of them
                                           StrideCase{36, 18},  // stride 2: 1st, 3rd, ... 35th
                                           StrideCase{40, 20}),
                         [](const ::testing::TestParamInfo<StrideCase>& param) {
                           return "U" + std::to_string(param.param.length);
                         });

TEST(AssureContinuity, ARepairThatOpensNothingEndsWithTheErrorAfterThe46thWalk) {
  // Closing (2,1)-(3,1) cuts the corner cells (1,1) and (2,1) off. With every
  // draw d1, neither can open anything: (1,1) has d1 excluded and d2 open,
  // (2,1) has d1 excluded, so each repair spends 49 tries on each of them.
  auto model = continuityModel(0);
  sealCorner(*model);
  closeWarp(*model, 2, 1, 3);
  const auto before = model->grid;
  scriptDraws(model->random, std::vector<double>(5000, 0.0));

  RecordingConsole console;
  EXPECT_THROW(assureContinuity(*model, console.progress), RunAbandoned);

  std::string expected = kLabel + dots(39);
  for (int pass = 2; pass <= 46; ++pass) {
    const std::string number = std::to_string(pass);
    expected += "\r\n" + std::string(pass < 10 ? 23 : 22, ' ') + "Pass " + number + dots(39);
  }
  expected += "Error encountered in map.  Please re-run Quorvex program.\r\n";
  EXPECT_EQ(console.output(), expected);
  // The 46th walk's repair runs too, before the failure.
  EXPECT_EQ(model->random.scriptPosition, 46u * 2u * 49u);
  EXPECT_EQ(model->state.complexityBudget, 100);
  EXPECT_TRUE(sameWarps(model->grid, before));
}

TEST(AssureContinuity, SectorOneCutOffWithOneNeighbourFailsEveryWalkAsAWalkInFullDoes) {
  // Sector 1 and one neighbour X are cut off together: a walk in full goes
  // 1, X, 1, X ... and gives up at the 2640th arrival after reaching X; the
  // phase may stop it as soon as it has reached X, as nothing else can be
  // reached. U = 998 gives stride 28; X is picked so
  // that no sector next to the pair is chosen, and the draws are all d1, so
  // no repair can open anything and all 46 walks are the same.
  auto model = continuityModel(0);
  const CellPosition one = model->position[1];
  int partner = 0;
  std::vector<int> chosen;
  for (Direction towardsX = 1; towardsX <= 6 && partner == 0; ++towardsX) {
    const auto xCell = neighbourOf(one.x, one.y, towardsX);
    const int x = model->grid.at(xCell->x, xCell->y).sector;
    std::set<int> beside;
    for (const CellPosition& p : {one, *xCell}) {
      for (Direction d = 1; d <= 6; ++d) {
        if (const auto n = neighbourOf(p.x, p.y, d)) beside.insert(model->grid.at(n->x, n->y).sector);
      }
    }
    chosen.clear();
    int index = 0;
    bool clear = true;
    for (int s = 2; s <= kSectorCount; ++s) {
      if (s == x) continue;
      if (index++ % 28 != 0) continue;
      chosen.push_back(s);
      clear = clear && beside.count(s) == 0;
    }
    if (clear) partner = x;
  }
  ASSERT_NE(partner, 0) << "every neighbour of sector 1 leaves a chosen sector beside the pair";
  ASSERT_EQ(chosen.size(), 36u);
  for (int s : {1, partner}) {
    const CellPosition p = model->position[s];
    for (Direction d = 1; d <= 6; ++d) {
      if (model->grid.at(p.x, p.y).warp[d] != 0 && model->grid.at(p.x, p.y).warp[d] != (s == 1 ? partner : 1)) {
        closeWarp(*model, p.x, p.y, d);
      }
    }
  }
  std::size_t drawingCells = 0;  // chosen cells that are not full spend 49 draws
  for (int s : chosen) {
    drawingCells += openWarpCount(model->grid, model->position[s].x, model->position[s].y) < 6 ? 1 : 0;
  }
  const auto before = model->grid;
  scriptDraws(model->random, std::vector<double>(drawingCells * 46 * 49 + 10, 0.0));

  auto inFull = std::make_unique<UniverseModel>(*model);

  MemoryConsole console;
  EXPECT_THROW(assureContinuity(*model, console.progress), RunAbandoned);
  EXPECT_EQ(model->random.scriptPosition, drawingCells * 46 * 49);
  EXPECT_TRUE(sameWarps(model->grid, before));
  const std::string& shown = console.output();
  EXPECT_EQ(shown.substr(0, shown.find("Error")).find('.'), std::string::npos);  // two sectors reached: no dot
  EXPECT_NE(shown.find(std::string(22, ' ') + "Pass 46Error encountered in map."), std::string::npos);

  MemoryConsole inFullConsole;
  ReferenceWalkEnds ends;
  EXPECT_THROW(referenceAssureContinuity(*inFull, inFullConsole, ends), RunAbandoned);
  EXPECT_EQ(inFull->visits[1], 1321);  // the walk in full did give up by the count
  EXPECT_EQ(shown, inFullConsole.output());
  EXPECT_EQ(model->random.scriptPosition, inFull->random.scriptPosition);
}

// Whole runs in which the first walk, made in full, gives up although every
// sector can be reached: the phase ends there as a success, and it need not
// make the walk at all. The seeds were found by running many.
struct GiveUpCase {
  unsigned seed;
  int factor;
};

void PrintTo(const GiveUpCase& c, std::ostream* os) { *os << "seed " << c.seed << ", factor " << c.factor; }

class ConnectedGiveUpTest : public ::testing::TestWithParam<GiveUpCase> {};

TEST_P(ConnectedGiveUpTest, AWalkThatGivesUpOnAConnectedMazeEndsThePhase) {
  const GiveUpCase c = GetParam();
  auto model = std::make_unique<UniverseModel>();
  model->random.seed = c.seed;
  model->state.header = {500, 600, 700, 800};
  model->state.complexityBudget = static_cast<std::int16_t>(c.factor - 5);
  MemoryConsole console;
  numberSectors(*model, console.progress);
  placeSpecialSectors(*model, console.progress);
  buildAllWarps(*model, console.progress);
  closeWarps(*model, console.progress, model->state.complexityBudget);
  ASSERT_EQ(reachableFromSectorOne(*model), kSectorCount);
  const auto before = model->grid;
  auto inFull = std::make_unique<UniverseModel>(*model);
  MemoryConsole inFullConsole;
  ReferenceWalkEnds ends;
  referenceAssureContinuity(*inFull, inFullConsole, ends);
  ASSERT_EQ(ends.gaveUpConnected, 1) << "the walk did not give up for this seed";
  console.clearOutput();

  int walks = 0;
  assureContinuity(*model, console.progress, &walks);

  EXPECT_EQ(console.output(), kLabel + dots(40));
  EXPECT_EQ(console.output(), inFullConsole.output());
  EXPECT_EQ(walks, 1);
  EXPECT_EQ(model->state.complexityBudget, c.factor - 5);
  EXPECT_TRUE(model->random.engine == inFull->random.engine);
  EXPECT_TRUE(sameWarps(model->grid, before));
}

INSTANTIATE_TEST_SUITE_P(Seeds, ConnectedGiveUpTest,
                         ::testing::Values(GiveUpCase{1, 6}, GiveUpCase{29, 250}, GiveUpCase{17, 1000}),
                         [](const ::testing::TestParamInfo<GiveUpCase>& param) {
                           return "Seed" + std::to_string(param.param.seed) + "Factor" +
                                  std::to_string(param.param.factor);
                         });

}  // namespace
}  // namespace quorvex::testing
